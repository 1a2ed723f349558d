// The controller firmware on the simulated machine: its own laws, through the real channel
// classes and simulated modules, hold the plant at its setpoints.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/process_image.h"
#include "platform/host/clock.h"
#include "platform/host/pins.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "sim/motion/motion_machine.h"
#include "support/harness.h"

namespace {

// Stations started together, each with its own flow and pressure setpoint; the others stop.
struct PressureRun {
  const char* name;
  struct {
    double flow, setpoint;  // flow < 0: the station stays stopped
  } station[4];
  bool stiff = false;  // the stiff circuit (twin/machines/stiff.yaml) in place of the default
};

void PrintTo(const PressureRun& run, std::ostream* os) {
  *os << run.name;
}

// Each station's plant pressure over a run: its peak during the 10 s start-up phase, and its
// lowest and highest afterwards.
struct PressureSpan {
  double peak[4] = {-1e9, -1e9, -1e9, -1e9};
  double lo[4] = {1e9, 1e9, 1e9, 1e9};
  double hi[4] = {-1e9, -1e9, -1e9, -1e9};
};

class FirmwareOnPlant : public qtest::FirmwareTest {
 protected:
  void SetUp() override {
    qtest::FirmwareTest::SetUp();
    machine_ = &sim::machine();
    machine_->wirePlant(plantParams());
    powerUp();
  }
  virtual sim::PlantParams plantParams() const { return sim::PlantParams(); }
  void TearDown() override { sim::machine().unwirePlant(); }
  const sim::Station& station(int i) { return machine_->plant().station(i); }

  // The stations of `run` with a flow started in RUN (the others stay stopped); the start-up
  // phase sampled every 100 ms, then `settleMs` unsampled, then `samples` readings `everyMs`
  // apart.
  PressureSpan startAndWatch(const PressureRun& run, uint64_t settleMs, int samples,
                             uint64_t everyMs) {
    for (int i = 0; i < 4; ++i) {
      if (run.station[i].flow < 0) continue;
      Flow_SETPOINT[i] = run.station[i].flow;
      Pressure_SETPOINT[i] = run.station[i].setpoint;
      Station_MODE[i] = "RUN";
    }
    PressureSpan span;
    auto pressure = [&](int i) { return station(i).fluid.state().pressurePu; };
    for (int s = 0; s < 100; ++s) {
      runFor(100);
      for (int i = 0; i < 4; ++i) span.peak[i] = std::max(span.peak[i], pressure(i));
    }
    runFor(settleMs);
    for (int s = 0; s < samples; ++s) {
      for (int i = 0; i < 4; ++i) {
        span.lo[i] = std::min(span.lo[i], pressure(i));
        span.hi[i] = std::max(span.hi[i], pressure(i));
      }
      runFor(everyMs);
    }
    return span;
  }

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

class PressureSettles : public FirmwareOnPlant, public ::testing::WithParamInterface<PressureRun> {
 protected:
  sim::PlantParams plantParams() const override {
    sim::PlantParams p;
    if (GetParam().stiff) {
      for (sim::StationParams& s : p.stations) s.fluid = sim::stiffCircuit();
    }
    return p;
  }
};

TEST_P(PressureSettles, WithinFiveOfTheSetpointAfterFiveMinutes) {
  const PressureRun& run = GetParam();
  // Start-up phase (10 s, outlet at a quarter of the flow): the pressure builds up but stays
  // clear of the controller's 500 limit, held by the relief valve (the overflow at 28 pu on
  // the default circuit, the relief at 250 pu on the stiff one). Then, from 5 min 1 s on, a
  // minute of readings a second apart.
  const PressureSpan span = startAndWatch(run, 291000, 60, 1000);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "station index " << i << ", flow " << run.station[i].flow
                                    << ", setpoint " << run.station[i].setpoint);
    if (run.station[i].flow < 0) {
      EXPECT_EQ(span.hi[i], 0.0) << "a stopped station builds no pressure";
      EXPECT_EQ(span.lo[i], 0.0);
      continue;
    }
    EXPECT_LT(span.peak[i], 450.0);
    EXPECT_GT(span.lo[i], run.station[i].setpoint - 5.0);
    EXPECT_LT(span.hi[i], run.station[i].setpoint + 5.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    DefaultMachine, PressureSettles,
    ::testing::Values(
        PressureRun{"ThreeStations", {{50, 5}, {30, 15}, {50, 20}, {-1, 0}}},
        PressureRun{"TwoStations", {{80, 30}, {-1, 0}, {-1, 0}, {50, -10}}},
        PressureRun{"StiffThreeStations", {{50, 5}, {30, 15}, {50, 20}, {-1, 0}}, true},
        PressureRun{"StiffTwoStations", {{80, 30}, {-1, 0}, {-1, 0}, {50, -10}}, true}),
    [](const ::testing::TestParamInfo<PressureRun>& info) { return info.param.name; });

// What a station started on the default circuit must do, for flows of 30 to 80 % and setpoints
// of 10 to 30 pu: peak at most 2 x setpoint + 10 pu during the 10 s start-up phase, be within
// +-5 pu of the setpoint from 2 minutes on, and stay there (checked to 10 minutes). The four
// stations are independent circuits, so each run starts four cases at once.
class StartUpBounds : public FirmwareOnPlant, public ::testing::WithParamInterface<PressureRun> {};

TEST_P(StartUpBounds, PeakBoundedThenWithinFiveFromTwoMinutesOn) {
  const PressureRun& run = GetParam();
  // From 2 minutes on (10 s start-up, then 110 s), readings a second apart to 10 minutes.
  const PressureSpan span = startAndWatch(run, 110000, 480, 1000);
  for (int i = 0; i < 4; ++i) {
    const double sp = run.station[i].setpoint;
    SCOPED_TRACE(testing::Message() << "flow " << run.station[i].flow << ", setpoint " << sp);
    EXPECT_LE(span.peak[i], 2.0 * sp + 10.0);
    EXPECT_GE(span.lo[i], sp - 5.0);
    EXPECT_LE(span.hi[i], sp + 5.0);
  }
}

// Flows 30, 40, 50, 60, 70, 80 % against setpoints 10, 15, 20, 25, 30 pu, every pair once.
INSTANTIATE_TEST_SUITE_P(
    DefaultMachine, StartUpBounds,
    ::testing::Values(PressureRun{"A", {{30, 10}, {30, 15}, {30, 20}, {30, 25}}},
                      PressureRun{"B", {{30, 30}, {40, 10}, {40, 15}, {40, 20}}},
                      PressureRun{"C", {{40, 25}, {40, 30}, {50, 10}, {50, 15}}},
                      PressureRun{"D", {{50, 20}, {50, 25}, {50, 30}, {60, 10}}},
                      PressureRun{"E", {{60, 15}, {60, 20}, {60, 25}, {60, 30}}},
                      PressureRun{"F", {{70, 10}, {70, 15}, {70, 20}, {70, 25}}},
                      PressureRun{"G", {{70, 30}, {80, 10}, {80, 15}, {80, 20}}},
                      PressureRun{"H", {{80, 25}, {80, 30}, {30, 10}, {80, 10}}}),
    [](const ::testing::TestParamInfo<PressureRun>& info) {
      std::string n = "Flows";
      for (const auto& s : info.param.station) {
        n += "_" + std::to_string(static_cast<int>(s.flow)) + "at" +
             std::to_string(static_cast<int>(s.setpoint));
      }
      return n;
    });

TEST_F(FirmwareOnPlant, RunReachesAndHoldsTheFluidTemperature) {
  FluidTemperature_SETPOINT[1] = 45.0;
  Station_MODE[1] = "RUN";
  bool mainUsed = false, auxUsed = false;
  int reachedAt = -1;
  for (int s = 0; s < 1200; ++s) {
    runFor(1000);
    mainUsed |= station(1).thermal.state().mainPowered;
    auxUsed |= station(1).thermal.state().auxPowered;
    if (reachedAt < 0 && station(1).thermal.state().fluidC >= 44.0) reachedAt = s;
  }
  EXPECT_TRUE(mainUsed);
  EXPECT_TRUE(auxUsed);
  EXPECT_GE(reachedAt, 0) << "fluid not within 1 degree of its setpoint after 20 minutes";
  // Then ten minutes in the band, and normal heating stays well below the overheat limit
  // (MAX_HEATER_TEMP_C + 20).
  double lo = 1e9, hi = -1e9, hottestElement = 0;
  for (int s = 0; s < 600; ++s) {
    runFor(1000);
    const sim::ThermalState& t = station(1).thermal.state();
    lo = std::min(lo, t.fluidC);
    hi = std::max(hi, t.fluidC);
    hottestElement = std::max({hottestElement, t.mainC, t.auxC});
  }
  EXPECT_GT(lo, 43.0);
  EXPECT_LT(hi, 47.0);
  EXPECT_LT(hottestElement, 110.0);
  EXPECT_EQ(OVERHEAT, 0);
}

TEST_F(FirmwareOnPlant, OverheatingAuxElementLatchesAndOpensTheRelays) {
  FluidTemperature_SETPOINT[0] = 40.0;
  Station_MODE[0] = "RUN";
  runFor(60000);
  machine_->plant().station(0).thermal.auxOverheat = true;
  for (int s = 0; s < 600 && OVERHEAT == 0; ++s) runFor(1000);
  ASSERT_EQ(OVERHEAT, 1);
  // The averaged reading lags the element: it is past the limit of 100 + 20 when the latch
  // falls.
  EXPECT_GT(station(0).thermal.state().auxC, 120.0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(host::pinLevel(k), 0) << "relay " << k;
  // The element cools down although the fault stays.
  runFor(300000);
  EXPECT_LT(station(0).thermal.state().auxC, 100.0);
  EXPECT_FALSE(station(0).thermal.state().auxPowered);
}

TEST_F(FirmwareOnPlant, AnalogModuleDropOutStopsThePumpsUntilItReturns) {
  Pressure_SETPOINT[0] = 20.0;
  Flow_SETPOINT[0] = 50.0;
  Station_MODE[0] = "RUN";
  runFor(60000);
  sim::machine().chain().remove(0);
  runFor(2000);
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
