// The simulated expansion chain with the controller's module objects bound to it as start-up
// binds them, without running the rest of start-up.
#pragma once

#include <OptaBlue.h>
#include <gtest/gtest.h>

#include "core/channel_map.h"
#include "platform/host/clock.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"

namespace qtest {

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::setClockMode(host::ClockMode::Virtual);
    sim::machine().chain().setLayout(sim::defaultExpansionLayout());
  }

  // Starts the expansion bus and binds myAnalogExpansion / myDigitalExpansion.
  void bindModules() {
    OptaController.begin();
    myAnalogExpansion[0] = Opta::AnalogExpansion(OptaController.getExpansion(0));
    myAnalogExpansion[1] = Opta::AnalogExpansion(OptaController.getExpansion(1));
    myDigitalExpansion[0] = Opta::DigitalStSolidExpansion(OptaController.getExpansion(2));
    myDigitalExpansion[1] = Opta::DigitalStSolidExpansion(OptaController.getExpansion(3));
    chain().clearCounters();
  }

  sim::ExpansionChain& chain() { return sim::machine().chain(); }
  sim::AnalogModule& analog(int position) { return *chain().analog(position); }
  sim::DigitalModule& digital(int position) { return *chain().digital(position); }
};

}  // namespace qtest
