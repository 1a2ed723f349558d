// The firmware with the simulated motion machine fitted, and readable views of the I2C
// traffic: one text per transaction, "E6 00 65 CD 1D" for a write (" +" when it ended in a
// repeated start), "read 4" for a read, "probe" for an empty write.
#pragma once

#include <string>
#include <vector>

#include "motion/QELO_STEPPER_R1.h"
#include "platform/host/i2c.h"
#include "sim/machine/machine.h"
#include "support/harness.h"

namespace mtest {

class MotionTest : public qtest::FirmwareTest {
 protected:
  void TearDown() override;

  // Fits the machine (the default one unless given) and records bus traffic from now on.
  void install(const sim::MotionMachineConfig& config = sim::defaultMotionMachineConfig());
  // Fits the machine, powers up, and forgets start-up's serial output and bus traffic.
  void start(const sim::MotionMachineConfig& config = sim::defaultMotionMachineConfig()) {
    install(config);
    powerUp();
    takeSerial();
    clearBus();
  }
  // Forgets the traffic recorded so far.
  void clearBus();
  std::vector<std::string> traffic(uint8_t address) const;
  // Writes to `address` whose first byte is `command`, as texts.
  std::vector<std::string> commands(uint8_t address, uint8_t command) const;
  // The 32-bit value of the last write of `command` to `address`; -1 when there was none.
  int64_t lastValue(uint8_t address, uint8_t command) const;
  // Scans until `done` holds or `ms` of controller time pass; true when it held.
  template <typename F>
  bool runUntil(F done, uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += scanMs_) {
      if (done()) return true;
      scan();
    }
    return done();
  }
};

std::string hexBytes(const std::vector<uint8_t>& bytes);
// Counts the occurrences of `needle` in `text`.
int countOf(const std::string& text, const std::string& needle);

}  // namespace mtest
