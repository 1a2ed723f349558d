// The default plant under the controller's laws: pressure and temperature reach and hold their
// setpoints, and the overheat path behaves as the watchdog expects.
#include <gtest/gtest.h>

#include <cmath>

#include "plant/control_model.h"

namespace {

struct PressureCase {
  double flow;
  double setpoint;
};

class PressureSettles : public ::testing::TestWithParam<PressureCase> {};

TEST_P(PressureSettles, WithinBandAfterSettlingTime) {
  const PressureCase c = GetParam();
  qtest::ClosedLoop loop;
  loop.ctl.flowSp = c.flow;
  loop.ctl.pressureSp = c.setpoint;

  // Start-up phase: the pressure builds up but stays clear of the controller's limit.
  double peak = -1e9;
  for (int s = 0; s < 10; ++s) {
    loop.run(1.0);
    peak = std::max(peak, loop.plant.station(0).fluid.state().pressurePu);
  }
  EXPECT_LT(peak, 450.0);

  loop.run(290.0);
  // From here on the pressure holds its band.
  double lo = 1e9, hi = -1e9;
  for (int s = 0; s < 60; ++s) {
    loop.run(1.0);
    const double p = loop.plant.station(0).fluid.state().pressurePu;
    lo = std::min(lo, p);
    hi = std::max(hi, p);
  }
  EXPECT_GT(lo, c.setpoint - 5.0) << "flow " << c.flow << " setpoint " << c.setpoint;
  EXPECT_LT(hi, c.setpoint + 5.0) << "flow " << c.flow << " setpoint " << c.setpoint;
}

INSTANTIATE_TEST_SUITE_P(DefaultMachine, PressureSettles,
                         ::testing::Values(PressureCase{50, 20}, PressureCase{50, 5},
                                           PressureCase{30, 15}, PressureCase{80, 30},
                                           PressureCase{50, -10}));

TEST(TemperatureControl, ReachesAndHoldsSetpointWithBothHeaters) {
  qtest::ClosedLoop loop;
  loop.ctl.fluidSp = 45.0;
  loop.ctl.auxSp = 48.0;
  bool mainUsed = false, auxUsed = false;
  double reachedAt = -1;
  for (int s = 0; s < 1800; ++s) {
    loop.run(1.0);
    mainUsed |= loop.plant.station(0).thermal.state().mainPowered;
    auxUsed |= loop.plant.station(0).thermal.state().auxPowered;
    if (reachedAt < 0 && loop.plant.station(0).thermal.state().fluidC >= 44.0) reachedAt = s;
  }
  EXPECT_TRUE(mainUsed);
  EXPECT_TRUE(auxUsed);
  ASSERT_GE(reachedAt, 0) << "fluid never came within 1 degree of its setpoint";
  EXPECT_LT(reachedAt, 1200);

  double lo = 1e9, hi = -1e9, maxElement = 0;
  for (int s = 0; s < 600; ++s) {
    loop.run(1.0);
    const auto& t = loop.plant.station(0).thermal.state();
    lo = std::min(lo, t.fluidC);
    hi = std::max(hi, t.fluidC);
    maxElement = std::max({maxElement, t.mainC, t.auxC});
  }
  EXPECT_GT(lo, 43.0);
  EXPECT_LT(hi, 47.0);
  // Normal heating stays well below the overheat limit (MAX_HEATER_TEMP_C + 20).
  EXPECT_LT(maxElement, 110.0);
}

TEST(TemperatureControl, OverheatingAuxElementPassesTheLimitUnlessTheRelayOpens) {
  qtest::ClosedLoop loop;
  loop.ctl.fluidSp = 40.0;
  loop.run(600.0);
  loop.plant.station(0).thermal.auxOverheat = true;
  double t = 0;
  while (t < 600 && loop.plant.station(0).thermal.state().auxC <= 120.0) {
    loop.run(1.0);
    t += 1;
  }
  ASSERT_LT(t, 600) << "an overheating element must pass the overheat limit";
  // The watchdog opens the relay: the element cools down although the fault stays.
  loop.relayClosed = false;
  loop.run(300.0);
  EXPECT_LT(loop.plant.station(0).thermal.state().auxC, 100.0);
  EXPECT_FALSE(loop.plant.station(0).thermal.state().auxPowered);
}

}  // namespace
