// Test fixture: the firmware on the virtual clock, with an in-memory serial port and a
// settings store of its own. Every test runs in a process of its own (support/main), so the
// firmware starts from its power-up values.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/serial.h"
#include "twin/run/firmware.h"
#include "twin/run/runner.h"

namespace qtest {

// The firmware linked into the test executable (no restart possible).
class LinkedFirmware : public twin::Firmware {
 public:
  void setup() override;
  void loop() override;
  bool reload() override { return false; }
  std::string error() const override { return "linked firmware cannot be reloaded"; }
  const QeloFirmwareContract* contract() const override { return qelo_firmware_contract(); }
};

// A fresh, empty directory under the system's temporary directory.
std::string makeTempDir(const std::string& tag);

class FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs setup(), as at power-up.
  void powerUp();
  // n scan cycles of scanMs each.
  void scan(int n = 1);
  // Scans until `ms` of controller time have passed.
  void runFor(uint64_t ms);
  // Sends bytes to the controller's serial port, as a host would.
  void send(const std::string& bytes);
  // Everything the firmware wrote to the serial port since the last take.
  std::string takeSerial();

  std::shared_ptr<host::MemorySerial> serial_;
  std::string kvDir_;
  LinkedFirmware firmware_;
  std::unique_ptr<twin::Runner> runner_;
  uint32_t scanMs_ = 10;
};

}  // namespace qtest
