// A simulated Simple Motor Controller G2 on the I2C bus driving a linear actuator: exit safe
// start, motor forward and reverse, get variable; the rod travels between its two ends.
#pragma once

#include <cstdint>

#include "platform/host/i2c.h"

namespace sim {

struct SmcConfig {
  bool present = true;
  uint32_t strokeMs = 4000;  // one full stroke at full speed
  double startRod = 0.0;     // 0 retracted .. 1 extended
  // The rod counts as at an end within this fraction of the stroke from it.
  double endZone = 0.01;
  uint32_t commandTimeoutMs = 0;  // 0: no command timeout
};

class SmcDevice : public host::I2cDevice {
 public:
  static const uint16_t kSafeStartViolation = 1u << 0;
  static const uint16_t kSerialError = 1u << 2;
  static const uint16_t kCommandTimeout = 1u << 3;

  SmcDevice(uint8_t address, const SmcConfig& config, uint64_t nowMs);

  bool onWrite(const uint8_t* data, size_t size) override;
  size_t onRead(uint8_t* data, size_t size) override;
  void step(uint64_t nowMs);

  uint8_t address() const { return address_; }
  int16_t targetSpeed() const { return target_; }
  int16_t speed() const { return errorStatus() ? 0 : target_; }
  uint16_t errorStatus() const { return errors_ | faults_; }
  double rod() const { return rod_; }
  bool atExtendedEnd() const { return rod_ >= 1.0 - cfg_.endZone; }
  bool atRetractedEnd() const { return rod_ <= cfg_.endZone; }
  void setRod(double r) { rod_ = r < 0 ? 0 : (r > 1 ? 1 : r); }
  // Conditions the controller reports as errors while they last (bits of the error status,
  // e.g. 1 << 7 over temperature); they stop the motor and leave safe start behind them.
  void setFaults(uint16_t bits);
  // Make variable reads fail (the device answers nothing), as a flaky link would.
  void setReadsFail(bool fail) { readsFail_ = fail; }
  // Make the device refuse (NACK) writes whose first byte is `command`; 0 refuses none.
  void setRefuseCommand(uint8_t command) {
    refuse_ = command;
    host::i2cAcksMayChange();
  }

 private:
  void validCommand();
  void tick(double dt);

  const uint8_t address_;
  const SmcConfig cfg_;
  uint64_t nowMs_;
  uint64_t lastCommandMs_;
  uint16_t errors_ = kSafeStartViolation;
  uint16_t faults_ = 0;
  uint16_t errorsOccurred_ = kSafeStartViolation;
  int16_t target_ = 0;
  double rod_;
  bool readPending_ = false;
  uint8_t readVariable_ = 0;
  bool readsFail_ = false;
  uint8_t refuse_ = 0;
};

}  // namespace sim
