// The controller firmware on the simulated machine: its own laws, through the real channel
// classes and simulated modules, hold the plant at its setpoints.
#include <gtest/gtest.h>

#include "core/process_image.h"
#include "platform/host/clock.h"
#include "platform/host/pins.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "sim/motion/motion_machine.h"
#include "support/harness.h"

namespace {

// Ties the firmware's globals to the plant: tests write the _SETPOINT and _MODE arrays, let time
// run, and compare the _STATE arrays or the plant's own state. Station indexes count from 0 here.
class FirmwareOnPlant : public qtest::FirmwareTest {
 protected:
  // The order matters: the base fixture is set up first, then the plant is wired, and only then
  // does the firmware power up, so it finds live sensors from its first reading.
  void SetUp() override {
    qtest::FirmwareTest::SetUp();
    machine_ = &sim::machine();
    machine_->wirePlant(sim::PlantParams());
    powerUp();
  }
  // The machine is reached through sim::machine() and is not owned by the fixture, so the plant
  // has to be unwired for whatever uses that machine next.
  void TearDown() override { sim::machine().unwirePlant(); }
  const sim::Station& station(int i) { return machine_->plant().station(i); }

  sim::Machine* machine_ = nullptr;
};

TEST_F(FirmwareOnPlant, SensorsReadBackThePlantsValues) {
  runFor(2000);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(Pressure_STATE[i], station(i).fluid.state().pressurePu, 0.1) << i;
    EXPECT_NEAR(FluidTemperature_STATE[i], station(i).thermal.state().fluidC, 0.25) << i;
    EXPECT_NEAR(MainHeaterTemperature_STATE[i], station(i).thermal.state().mainC, 0.4) << i;
    EXPECT_NEAR(AUXHeaterTemperature_STATE[i], station(i).thermal.state().auxC, 2.0) << i;
  }
}

TEST_F(FirmwareOnPlant, RunHoldsThePressureSetpoint) {
  Pressure_SETPOINT[2] = 20.0;
  Flow_SETPOINT[2] = 50.0;
  Station_MODE[2] = "RUN";
  // Five simulated minutes let the loop settle before the band is measured; the minimum and
  // maximum below then cover one more minute, sampled each second.
  runFor(300000);
  double lo = 1e9, hi = -1e9;
  for (int s = 0; s < 60; ++s) {
    runFor(1000);
    lo = std::min(lo, station(2).fluid.state().pressurePu);
    hi = std::max(hi, station(2).fluid.state().pressurePu);
  }
  EXPECT_GT(lo, 15.0);
  EXPECT_LT(hi, 25.0);
  // The other stations stayed stopped.
  EXPECT_EQ(station(0).fluid.state().pressurePu, 0.0);
}

// Heats for 20 simulated minutes, noting whether each heater was ever powered, then demands 45 +/-
// 2 degrees for another five. Without the two flags the test could pass with one heater doing all
// the work.
TEST_F(FirmwareOnPlant, RunReachesAndHoldsTheFluidTemperature) {
  FluidTemperature_SETPOINT[1] = 45.0;
  Station_MODE[1] = "RUN";
  bool mainUsed = false, auxUsed = false;
  for (int s = 0; s < 1200; ++s) {
    runFor(1000);
    mainUsed |= station(1).thermal.state().mainPowered;
    auxUsed |= station(1).thermal.state().auxPowered;
  }
  EXPECT_TRUE(mainUsed);
  EXPECT_TRUE(auxUsed);
  double lo = 1e9, hi = -1e9;
  for (int s = 0; s < 300; ++s) {
    runFor(1000);
    lo = std::min(lo, station(1).thermal.state().fluidC);
    hi = std::max(hi, station(1).thermal.state().fluidC);
  }
  EXPECT_GT(lo, 43.0);
  EXPECT_LT(hi, 47.0);
  EXPECT_EQ(OVERHEAT, 0);
}

TEST_F(FirmwareOnPlant, OverheatingAuxElementLatchesAndOpensTheRelays) {
  FluidTemperature_SETPOINT[0] = 40.0;
  Station_MODE[0] = "RUN";
  runFor(60000);
  // The fault is set in the plant, not in the firmware, which has to notice it through its
  // sensors. It stays set to the end, so the later cooling can only come from the opened relays.
  machine_->plant().station(0).thermal.auxOverheat = true;
  // Leaves the loop as soon as the latch is set, and gives up after 600 simulated seconds.
  for (int s = 0; s < 600 && OVERHEAT == 0; ++s) runFor(1000);
  ASSERT_EQ(OVERHEAT, 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(host::pinLevel(k), 0) << "relay " << k;
  runFor(300000);
  EXPECT_LT(station(0).thermal.state().auxC, 100.0);
}

TEST_F(FirmwareOnPlant, AnalogModuleDropOutStopsThePumpsUntilItReturns) {
  Pressure_SETPOINT[0] = 20.0;
  Flow_SETPOINT[0] = 50.0;
  Station_MODE[0] = "RUN";
  runFor(60000);
  sim::machine().chain().remove(0);
  runFor(2000);
  // 999.0 is what the firmware shows while the module is out, and both pumps must stand still on
  // it. No command is sent after the module returns, so the station has to resume by itself.
  EXPECT_EQ(Pressure_STATE[0], 999.0);
  EXPECT_EQ(station(0).fluid.state().inletFlow, 0.0);
  EXPECT_EQ(station(0).fluid.state().outletFlow, 0.0);
  sim::machine().chain().restore(0);
  runFor(5000);
  EXPECT_LT(Pressure_STATE[0], 500.0);
  EXPECT_GT(station(0).fluid.state().inletFlow, 0.0);
}

}  // namespace

namespace {

// The switch inputs are worked out from the carriage's travel: at 16480 only the wipe switch of
// this lift reads true.
TEST(MachineWiring, LiftSwitchesFollowTheCarriageAndSurviveAPowerCycle) {
  host::setClockMode(host::ClockMode::Virtual);
  sim::MachineConfig config;
  sim::Machine machine(config);           // a machine of this test's own
  sim::TicDevice* lift = machine.tic(3);  // print bar 2's lift: station index 1's inputs
  ASSERT_NE(lift, nullptr);
  lift->setTravel(16480);
  host::advance(10);
  sim::DigitalModule* d = machine.chain().digital(2);
  EXPECT_FALSE(d->inputLevel(7)) << "up";
  EXPECT_TRUE(d->inputLevel(9)) << "wipe";
  EXPECT_FALSE(d->inputLevel(11)) << "down";
  EXPECT_FALSE(d->inputLevel(8)) << "print bar 1's wipe switch";

  d->writeOutputs(0x01);  // station 0's main heater SSR
  machine.powerOff();
  EXPECT_EQ(d->outputImage(), 0) << "outputs drop with the power";
  // The device is gone while the power is off, so it has to be fetched again after powerOn(); the
  // earlier lift pointer must not be used any more.
  EXPECT_EQ(machine.tic(3), nullptr);
  host::advance(1000);
  machine.powerOn();
  ASSERT_NE(machine.tic(3), nullptr);
  EXPECT_EQ(machine.tic(3)->travel(), 16480) << "the carriage has not moved";
  host::advance(10);
  EXPECT_TRUE(d->inputLevel(9));
}

}  // namespace

namespace {

// Fluid is drawn only once the bar is lowered: the first ten seconds give nothing, the next ten
// give 0.5 ml/s * 10 s = 5 ml. Station 1 stays at zero, so one bar's travel does not feed another
// station's heads.
TEST(MachineWiring, HeadsDrawFluidWhileTheBarIsDownToPrint) {
  host::setClockMode(host::ClockMode::Virtual);
  sim::MachineConfig config;
  config.plant.stations[0].fluid.printConsumptionMlPerS = 0.5;
  sim::Machine machine(config);  // a machine of this test's own
  sim::Machine* m = &machine;
  host::advance(10000);
  EXPECT_EQ(m->plant().station(0).fluid.state().throughHeadsMl, 0.0) << "bar up: no printing";
  machine.tic(1)->setTravel(27650);
  host::advance(10000);
  EXPECT_NEAR(m->plant().station(0).fluid.state().throughHeadsMl, 5.0, 0.1);
  EXPECT_EQ(m->plant().station(1).fluid.state().throughHeadsMl, 0.0);
}

}  // namespace
