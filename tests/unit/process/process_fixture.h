// The controller powered up with the default simulated expansion chain: analog modules at
// positions 0 and 1, solid-state digital modules at 2 and 3.
#pragma once

#include "platform/host/clock.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "support/harness.h"

namespace ptest {

class ProcessTest : public qtest::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    sim::machine().chain().setLayout(sim::defaultExpansionLayout());
    powerUp();
  }

  sim::AnalogModule& analog(int position) { return *sim::machine().chain().analog(position); }
  sim::DigitalModule& digital(int position) { return *sim::machine().chain().digital(position); }

  // Moves millis() to `ms` without scanning.
  void at(uint32_t ms) {
    host::setMillis(ms);
    now_ = ms;
  }

  uint32_t now_ = 0;
};

}  // namespace ptest
