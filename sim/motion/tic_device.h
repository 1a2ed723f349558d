// A simulated Tic stepper motor controller on the I2C bus: its command set, variables,
// motion planning under max speed, acceleration and deceleration, error and safe-start
// states, command timeout, limit switches and homing.
#pragma once

#include <Tic.h>

#include <array>
#include <cstdint>

#include "platform/host/i2c.h"

namespace sim {

// How a test overrides an input: follow the machine, or hold it one way.
enum class Force { Auto, Active, Inactive };

struct TicConfig {
  bool present = true;
  // Limit switches, in the axis's travel coordinate (microsteps from where the carriage
  // stood at power-up). A switch is active while the carriage is at or beyond it.
  bool hasForwardLimit = true;
  double forwardLimitAt = 30000;
  bool hasReverseLimit = true;
  double reverseLimitAt = -200;
  // Pins the switches are wired to, active low.
  TicPin forwardLimitPin = TicPin::TX;
  TicPin reverseLimitPin = TicPin::RC;
  double startTravel = 0;
  // Driver settings (its own EEPROM), in the driver's units.
  uint32_t commandTimeoutMs = 1000;
  uint32_t homingSpeedTowards = 1000000;
  uint32_t homingSpeedAway = 500000;
  uint32_t maxSpeed = 2000000;
  uint32_t maxAccel = 40000;
  uint32_t maxDecel = 0;  // 0: same as acceleration
  bool safeStartEnabled = true;
  // Fault: the driver's limit inputs are not set up as limit switches (its settings were lost or
  // written wrong), so it drives through them; the controller still reads their flags.
  bool ignoresLimits = false;
};

class TicDevice : public host::I2cDevice {
 public:
  TicDevice(uint8_t address, const TicConfig& config, uint64_t nowMs);

  bool onWrite(const uint8_t* data, size_t size) override;
  size_t onRead(uint8_t* data, size_t size) override;

  // Moves the simulation forward to `nowMs` in 1 ms steps. While the carriage rests with its
  // errors settled, the ms pass with nothing to work out (every bus transaction steps first).
  void step(uint64_t nowMs) {
    if (errorsSettled_ && (nowMs <= nowMs_ || nowMs <= restUntilMs_)) {
      if (nowMs > nowMs_) nowMs_ = nowMs;
      return;
    }
    advance(nowMs);
  }

  uint8_t address() const { return address_; }
  const TicConfig& config() const { return cfg_; }
  int32_t currentPosition() const;
  double travel() const { return x_; }
  double velocity() const { return v_; }  // microsteps per second
  int32_t targetPosition() const { return targetPosition_; }
  TicPlanningMode planningMode() const { return planning_; }
  uint16_t errorStatus() const { return errors_; }
  bool energized() const;
  bool homingActive() const { return homing_ != Homing::Off; }
  bool positionUncertain() const { return positionUncertain_; }
  bool forwardLimitActive() const;
  bool reverseLimitActive() const;
  bool pinHigh(TicPin pin) const;
  uint32_t maxSpeed() const { return maxSpeed_; }
  uint32_t maxAccel() const { return maxAccel_; }
  uint32_t maxDecel() const { return maxDecel_; }
  // Commands received, by command byte (reads included, as 0xA1 / 0xA2).
  uint32_t commandCount(uint8_t command) const { return commandCounts_[command]; }

  void forceForwardLimit(Force f) {
    forceForward_ = f;
    restUntilMs_ = 0;
  }
  void forceReverseLimit(Force f) {
    forceReverse_ = f;
    restUntilMs_ = 0;
  }
  // Something outside the driver pulling one of its pins low (for example an end switch of
  // another device wired to it).
  void setPulledLow(TicPin pin, bool low);
  void setTravel(double x) {
    x_ = x;
    restUntilMs_ = 0;
  }

 private:
  enum class Homing { Off, Toward, Pause, Away };

  // The bytes each command takes on the bus after its command byte.
  enum class Form : uint8_t { Unknown, Quick, Byte7, Direction, Word32, Offset };
  using Handler = void (TicDevice::*)(const uint8_t* data);
  struct CommandKind {
    Form form = Form::Unknown;
    Handler run = nullptr;
    // It may change what the errors follow from (the errors, the last qualifying command, the
    // safe start window); a setting or a read does not.
    bool touchesErrors = true;
  };
  // By command byte: the command set as a table, so a command finds its form and its work at once.
  static const std::array<CommandKind, 256> kCommands;
  static bool wellFormed(Form form, const uint8_t* data, size_t size);

  void command(const uint8_t* data, size_t size);
  // One per command; `d` is the whole message, its command byte first.
  // Where and how the motor moves:
  void setTargetPosition(const uint8_t* d);
  void setTargetVelocity(const uint8_t* d);
  void haltAndSetPosition(const uint8_t* d);
  void haltAndHold(const uint8_t* d);
  void goHome(const uint8_t* d);
  // The driver's own state: energy, safe start, errors, reset:
  void resetCommandTimeout(const uint8_t* d);
  void deenergize(const uint8_t* d);
  void energize(const uint8_t* d);
  void exitSafeStart(const uint8_t* d);
  void enterSafeStart(const uint8_t* d);
  void reset(const uint8_t* d);
  void clearDriverError(const uint8_t* d);
  // Settings, kept until the next reset:
  void setMaxSpeed(const uint8_t* d);
  void setStartingSpeed(const uint8_t* d);
  void setMaxAccel(const uint8_t* d);
  void setMaxDecel(const uint8_t* d);
  void setStepMode(const uint8_t* d);
  void setCurrentLimit(const uint8_t* d);
  void setDecayMode(const uint8_t* d);
  // Reads of the variables (the bytes follow in the next read transaction):
  void getVariable(const uint8_t* d);
  void getVariableAndClearErrorsOccurred(const uint8_t* d);

  void resetDriver();
  void qualifying();
  void haltAbruptly();
  void evaluateErrors();
  void advance(uint64_t nowMs);
  void tick();
  // After a tick that changed nothing, the ms up to which ticks change nothing either.
  uint64_t restEnd() const;
  void approachVelocity(double target, double dt);
  double accelPerS2() const;
  double decelPerS2() const;
  void fillVariables(uint8_t* vars) const;

  const uint8_t address_;
  const TicConfig cfg_;
  uint64_t nowMs_;

  double x_;            // travel of the carriage, microsteps
  double v_ = 0;        // microsteps per second
  int64_t offset_ = 0;  // current position = round(x_) + offset_
  TicPlanningMode planning_ = TicPlanningMode::Off;
  int32_t targetPosition_ = 0;
  int32_t targetVelocity_ = 0;
  uint32_t maxSpeed_;
  uint32_t startingSpeed_ = 0;
  uint32_t maxAccel_;
  uint32_t maxDecel_;
  uint8_t stepMode_ = 0;
  uint8_t currentLimit_ = 0;
  uint8_t decayMode_ = 0;

  uint16_t errors_;
  uint32_t errorsOccurred_ = 0;
  bool positionUncertain_ = true;
  uint64_t lastQualifyingMs_;
  uint64_t exitSafeStartUntilMs_ = 0;

  Homing homing_ = Homing::Off;
  bool homingForward_ = false;
  uint64_t homingPauseUntilMs_ = 0;

  Force forceForward_ = Force::Auto;
  Force forceReverse_ = Force::Auto;
  uint8_t pulledLow_ = 0;  // bit per pin

  // Ticks up to this ms are known to change nothing: the carriage rests and its errors hold.
  uint64_t restUntilMs_ = 0;
  // The errors were evaluated at nowMs_ and nothing they follow from changed since: evaluating
  // them again gives the same (a write or read in the same ms as the last step).
  bool errorsSettled_ = false;

  bool readPending_ = false;
  uint8_t readOffset_ = 0;
  bool clearErrorsOnRead_ = false;
  uint32_t commandCounts_[256] = {};
};

}  // namespace sim
