// The plant's parts on their own: pump delivery, sensor counts, fluid bookkeeping, heat, and
// the print bar's switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "sim/plant/plant.h"
#include "sim/plant/pump.h"
#include "sim/plant/sensor.h"

namespace {

// The controller's solenoid pump drive as the plant sees it: a pulse from 4555 us (1 %) to
// 10000 us (100 %), 55 us per percent, each followed by a fixed gap of 10000 us.
sim::PwmDrive solenoid(uint32_t pulseUs) {
  // The period grows with the pulse because the gap is fixed: 4555 us gives 14555 us, about 68.7
  // strokes a second, and 10000 us gives 20000 us, 50 strokes a second.
  return {pulseUs + 10000, pulseUs};
}
const uint32_t kPulse20 = 5600;  // 4500 + 20 * 55
const uint32_t kPulse50 = 7250;  // 4500 + 50 * 55
const uint32_t kPulse70 = 8350;  // 4500 + 70 * 55
const uint32_t kPulse90 = 9450;  // 4500 + 90 * 55
const uint32_t kPulse100 = 10000;

TEST(Pump, DeliveryRisesWithTheControllersSpeedAlthoughThePulseRateFalls) {
  sim::PumpParams p;
  double last = 0.0;
  // One step per percent: 4555 + 99 * 55 = 10000, so the loop ends exactly on the full pulse.
  // Starting from last = 0, even the 1 % drive has to deliver something.
  for (uint32_t pulse = 4555; pulse <= kPulse100; pulse += 55) {
    const sim::PwmDrive d = solenoid(pulse);
    const double q = sim::pumpFlowMlPerS(p, d.periodUs, d.pulseUs, 0.0);
    EXPECT_GT(q, last) << "pulse " << pulse;
    last = q;
  }
  // Stroke fraction f = (pulse - 3000) / (10000 - 3000); Q = 1e6 / period * f * 0.05 ml.
  struct Case {
    uint32_t pulse;
    double mlPerS;
  } cases[] = {
      {4555, 0.763115},      // 1 %: 1e6 / 14555 * (1555 / 7000) * 0.05
      {kPulse50, 1.759834},  // 50 %: 1e6 / 17250 * (4250 / 7000) * 0.05
      {kPulse100, 2.5},      // 100 %: a full stroke every 20 ms, 50 * 0.05
  };
  for (const Case& c : cases) {
    const sim::PwmDrive d = solenoid(c.pulse);
    // With no pressure difference the load plays no part, and the flow is strokes per second times
    // stroke volume alone.
    EXPECT_NEAR(sim::pumpFlowMlPerS(p, d.periodUs, d.pulseUs, 0.0), c.mlPerS, 1e-6) << c.pulse;
  }
}

TEST(Pump, StoppedOrUnusableDrivesDeliverNothing) {
  sim::PumpParams p;
  struct Case {
    uint32_t period, pulse;
  } cases[] = {{0, 0}, {10000, 0}, {0, 5000}, {10000, 10000}, {10000, 12000}, {20000, 2000}};
  // The cases are: no pulse, no period, a pulse as long as or longer than its period, and a pulse
  // of 2000 us, below the 3000 us at which a stroke begins. The comparison is exact, since the
  // flow must be zero and not merely small.
  for (const Case& c : cases) {
    EXPECT_EQ(sim::pumpFlowMlPerS(p, c.period, c.pulse, 0.0), 0.0) << c.period << "/" << c.pulse;
  }
  // A pulse that leaves the piston no time to return makes almost no stroke.
  EXPECT_LT(sim::strokeFraction(p, 10000, 9999), 0.01);
}

TEST(Pump, PressureLoadsTheInletAndHelpsTheOutlet) {
  sim::PumpParams p;
  const double free = sim::pumpFlowMlPerS(p, 20000, 10000, 0.0);
  EXPECT_LT(sim::pumpFlowMlPerS(p, 20000, 10000, 300.0), free);
  EXPECT_GT(sim::pumpFlowMlPerS(p, 20000, 10000, -300.0), free);
  // Beyond the stall pressure the flow ends at zero; it must not turn negative and run backwards.
  EXPECT_EQ(sim::pumpFlowMlPerS(p, 20000, 10000, p.stallPu * 2), 0.0);
}

// The controller's scaling of the counts gives back the physical value, to within one count.
TEST(Sensor, CountsScaleBackToTheValueOnEveryCalibration) {
  sim::SensorParams sp;
  struct Case {
    const char* name;
    sim::SensorCalibration cal;
    double values[3];
  } cases[] = {
      {"pressure", sp.pressure, {0.0, 20.0, 135.0}},
      {"fluid", sp.fluid, {2.0, 37.0, 60.0}},
      {"aux heater", sp.auxHeater, {4.0, 22.0, 90.0}},
      {"main heater", sp.mainHeater, {4.0, 41.0, 99.0}},
  };
  for (const Case& c : cases) {
    // The value one count stands for; fabs keeps it positive whichever way round the calibration
    // points are given.
    const double perCount = std::fabs((c.cal.valueB - c.cal.valueA) / (c.cal.rawB - c.cal.rawA));
    for (double v : c.values) {
      const int counts = sim::countsFor(c.cal, v);
      // Rounding to the nearest count is off by at most half a count, which is the bound held
      // here; 1e-9 allows for floating-point error.
      EXPECT_NEAR(sim::valueFor(c.cal, counts), v, perCount / 2 + 1e-9) << c.name << " " << v;
    }
  }
  // The calibration points themselves are exact.
  EXPECT_EQ(sim::countsFor(sp.fluid, 37.0), 228);
  EXPECT_EQ(sim::countsFor(sp.mainHeater, 4.0), 725);
  EXPECT_EQ(sim::countsFor(sp.pressure, 135.0), 17896);
}

TEST(Sensor, CountsStayInsideTheConvertersRange) {
  sim::SensorParams sp;
  // The ceiling belongs to the calibration: 1023 for the fluid channel, 65535 for pressure. NaN
  // has no nearest end of the range and is given 0 counts.
  EXPECT_EQ(sim::countsFor(sp.fluid, 1000.0), 1023);
  EXPECT_EQ(sim::countsFor(sp.fluid, -1000.0), 0);
  EXPECT_EQ(sim::countsFor(sp.pressure, 1e9), 65535);
  EXPECT_EQ(sim::countsFor(sp.pressure, NAN), 0);
}

// Counts round half away from zero, as std::round does, also on the last bit below a half.
TEST(Sensor, CountsRoundAsTheLibraryRounds) {
  // A line through (0, 0) and (1, 1), so the value passed in is the raw count before rounding,
  // with 1023 as the ceiling.
  const sim::SensorCalibration identity{0.0, 1.0, 0.0, 1.0, 1023, 0.0};
  // The largest double below 0.5. Rounding by adding 0.5 and truncating would fail here: the sum
  // itself rounds up to 1.0 and gives 1 where 0 is right.
  const double belowHalf = std::nextafter(0.5, 0.0);
  struct Case {
    double raw;
    int counts;
  } cases[] = {{belowHalf, 0}, {0.5, 1},       {1.5, 2},
               {2.5, 3},       {1022.5, 1023}, {std::nextafter(1022.5, 0.0), 1022},
               {1023.5, 1023}, {-0.5, 0},      {-0.2, 0},
               {INFINITY, 0},  {-INFINITY, 0}, {3e9, 1023}};
  // 3e9 does not fit a 32-bit int, so the limit has to be applied before the conversion.
  // Infinities count as unusable and give 0, even the positive one, whereas a large finite value
  // gives the ceiling. -0.5 rounds to -1 and is then raised to 0.
  for (const Case& c : cases) EXPECT_EQ(sim::countsFor(identity, c.raw), c.counts) << c.raw;
  sim::SensorParams sp;
  // The uneven step makes the values land on many different fractions of a count.
  for (double v = -1500.0; v < 5000.0; v += 0.3719) {
    const double raw = sp.pressure.rawA + (v - sp.pressure.valueA) *
                                              (sp.pressure.rawB - sp.pressure.rawA) /
                                              (sp.pressure.valueB - sp.pressure.valueA);
    // The reference result is worked out here from the two calibration points: the straight line,
    // then std::round, then the clamp, and the conversion to int last. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    const int want = static_cast<int>(std::clamp(std::round(raw), 0.0, 65535.0));
    ASSERT_EQ(sim::countsFor(sp.pressure, v), want) << v;
  }
}

TEST(Sensor, FaultsOverrideTheValue) {
  sim::SensorParams sp;
  std::mt19937 rng(1);
  sim::Sensor s(sp.fluid);
  const int before = s.read(37.0, rng);
  // An exact match on a single reading, so the test relies on the fluid calibration adding no
  // noise by default.
  EXPECT_EQ(before, 228);

  s.setFault(sim::SensorFault::Stuck);
  // Without a count of its own, a stuck sensor holds its last reading, 228 from the 37 degrees
  // above, although the value is now 60. A given count, as in the next case, takes its place.
  EXPECT_EQ(s.read(60.0, rng), 228);
  s.setFault(sim::SensorFault::Stuck, 300);
  EXPECT_EQ(s.read(60.0, rng), 300);
  // Disconnected: no signal, which the controller scales below zero (an invalid reading).
  s.setFault(sim::SensorFault::Disconnected);
  EXPECT_EQ(s.read(60.0, rng), 0);
  EXPECT_LT(sim::valueFor(sp.fluid, 0), 0.0);
  s.setFault(sim::SensorFault::None);
  // Clearing the fault brings back the live value; neither the 300 nor the 0 lingers.
  EXPECT_EQ(s.read(37.0, rng), 228);
}

TEST(Sensor, NoiseIsSeededAndCentred) {
  sim::SensorCalibration cal = sim::SensorParams().pressure;
  cal.noiseCounts = 5.0;
  // Each series gets a new generator and a new sensor, so the seed alone decides the numbers. That
  // is why seed 7 twice gives equal series.
  auto series = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    sim::Sensor s(cal);
    std::vector<int> v;
    for (int i = 0; i < 2000; ++i) v.push_back(s.read(50.0, rng));
    return v;
  };
  const auto a = series(7), b = series(7), c = series(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  double mean = 0;
  for (int x : a) mean += x;
  mean /= a.size();
  // Averaging 2000 readings shrinks a spread of 5 counts by the square root of 2000, to about
  // 0.11, so half a count leaves ample room while still showing an offset.
  EXPECT_NEAR(mean, sim::countsFor(cal, 50.0), 0.5);
}

// Every millilitre is somewhere: tanks, waste, through the heads, or stored in the circuit.
double totalMl(const sim::FluidCircuit& c) {
  const sim::FluidState& s = c.state();
  // The circuit's content is not a state field but follows from its pressure. It is counted from
  // what the circuit holds at 0 pu, so it is negative under suction and the sum still balances.
  return s.supplyMl + s.wasteMl + s.throughHeadsMl + c.storedMl(s.pressurePu);
}

// The damper's air cushion: V0 of air at the atmosphere's pressure holds V0 * pa / (pa + p) at
// gauge pressure p (isothermal), so the circuit stores V0 * p / (pa + p); its compliance
// V0 * pa / (pa + p)^2 grows as the damper empties (lower p).
TEST(Fluid, AirCushionStoresAsBoyleSays) {
  sim::FluidParams f;
  f.airCushionMl = 50.0;
  f.atmospherePu = 1000.0;
  f.complianceMlPerPu = 0.0;
  // The same f is changed and used again below, so each circuit has to keep its own copy of the
  // parameters: cushion is expected to stay without an elastic part.
  const sim::FluidCircuit cushion(f);
  f.complianceMlPerPu = 0.002;  // an elastic part beside the cushion
  const sim::FluidCircuit both(f);
  const sim::FluidCircuit stiff(sim::stiffCircuit());
  // The values reach into suction but stay well above -1000 pu, where the air would have no
  // pressure left and the formula divides by zero.
  for (double p : {-400.0, -20.0, 0.0, 0.5, 20.0, 250.0, 3000.0}) {
    EXPECT_DOUBLE_EQ(cushion.storedMl(p), 50.0 * p / (1000.0 + p)) << p;
    EXPECT_DOUBLE_EQ(both.storedMl(p), 0.002 * p + 50.0 * p / (1000.0 + p)) << p;
    EXPECT_DOUBLE_EQ(stiff.storedMl(p), 0.01 * p) << p;
    for (const sim::FluidCircuit* c : {&cushion, &both, &stiff}) {
      // pressureFor must undo storedMl. The tolerance grows with the pressure, from 1e-9 at 0 pu
      // to about 3e-6 at 3000 pu, as the rounding error does.
      EXPECT_NEAR(c->pressureFor(c->storedMl(p)), p, 1e-9 * (1.0 + std::fabs(p))) << p;
    }
    // This is the slope of the stored volume over pressure: 50 * 1000 / 1000^2 = 0.05 ml per pu at
    // rest, but only about 0.003 at 3000 pu.
    EXPECT_DOUBLE_EQ(cushion.complianceAt(p), 50.0 * 1000.0 / ((1000.0 + p) * (1000.0 + p)));
  }
  // 25 ml into 50 ml of air halves its volume: twice the atmosphere, 1000 pu gauge.
  EXPECT_NEAR(cushion.pressureFor(25.0), 1000.0, 1e-9);
  EXPECT_GT(cushion.complianceAt(-20.0), cushion.complianceAt(0.0));
  EXPECT_GT(cushion.complianceAt(0.0), cushion.complianceAt(30.0));
}

// Past the fluid the circuit holds at 0 pu the outlet pump draws air: the stored volume stops
// at -circuit_ml and nothing more reaches the supply.
TEST(Fluid, OutletPumpGetsNoMoreThanTheCircuitHolds) {
  sim::FluidParams f;
  f.circuitMl = 10.0;
  sim::FluidCircuit c(f);
  sim::FluidInputs in;
  in.outletPump = solenoid(kPulse100);
  in.wasteValveVolts = 10.0;
  // 60 s in steps of 1 ms. At up to 2.5 ml/s the 10 ml are gone after several seconds, so the rest
  // of the run checks that the limit holds. The inlet pump is not driven and refills nothing.
  for (int i = 0; i < 60000; ++i) c.step(0.001, in);
  EXPECT_NEAR(c.storedMl(c.state().pressurePu), -10.0, 1e-9);
  EXPECT_NEAR(c.state().wasteMl, 10.0, 1e-9);
  EXPECT_EQ(c.state().outletFlow, 0.0);
}

// The circuit works a pump's delivery out once per drive: after every change of drive its flows
// are those of the pump curve for the new drive, as a circuit that never saw the old one gives.
TEST(Fluid, FlowsFollowEveryChangeOfThePumpDrives) {
  sim::FluidParams f;
  const sim::PwmDrive drives[] = {solenoid(kPulse20), solenoid(kPulse90), {},
                                  solenoid(kPulse90), solenoid(kPulse50), {20000, 10000}};
  sim::FluidCircuit c(f);
  for (const sim::PwmDrive& inlet : drives) {
    for (const sim::PwmDrive& outlet : drives) {
      sim::FluidInputs in;
      in.inletPump = inlet;
      in.outletPump = outlet;
      for (int i = 0; i < 3; ++i) c.step(0.001, in);
      sim::FluidCircuit fresh(f);
      fresh.state() = c.state();
      const double p = c.state().pressurePu;
      c.step(0.001, in);
      fresh.step(0.001, in);
      EXPECT_EQ(c.state().pressurePu, fresh.state().pressurePu);
      EXPECT_EQ(c.state().inletFlow,
                sim::pumpFlowMlPerS(f.inletPump, inlet.periodUs, inlet.pulseUs, p));
      EXPECT_EQ(c.state().outletFlow, fresh.state().outletFlow);
    }
  }
}

// A drive's free delivery scaled by the pump curve's load is the delivery the drive gives at
// that pressure, to the last bit.
TEST(Pump, FreeDeliveryUnderLoadIsTheDeliveryAtThatPressure) {
  sim::PumpParams p;
  const sim::PwmDrive drives[] = {
      solenoid(4555), solenoid(kPulse70), {20000, 10000}, {0, 0}, {10000, 10000}};
  for (const sim::PwmDrive& d : drives) {
    const sim::FreeDelivery free = sim::freeDelivery(p, d.periodUs, d.pulseUs);
    EXPECT_EQ(free.strokes, sim::strokeFraction(p, d.periodUs, d.pulseUs) > 0.0);
    for (double rise : {-900.0, -20.0, 0.0, 35.5, 300.0, 2000.0}) {
      const double f = sim::strokeFraction(p, d.periodUs, d.pulseUs);
      const double load = std::clamp(1.0 - rise / p.stallPu, 0.0, 2.0);
      const double expected = f > 0.0 ? 1e6 / d.periodUs * f * p.strokeMl * load : 0.0;
      EXPECT_EQ(sim::pumpFlowMlPerS(p, free, rise), expected) << d.pulseUs << " at " << rise;
    }
  }
}

// A station mode reduced to the actuator settings the fluid circuit sees; wasteVolts of 10 opens
// the way from the outlet to waste.
struct ModeCase {
  const char* name;
  uint32_t inPulse, outPulse;  // 0: pump stopped
  bool bypass;
  double wasteVolts;
};

TEST(Fluid, ModesMoveFluidWhereTheyShouldAndLoseNone) {
  const ModeCase cases[] = {
      {"PURGE", kPulse90, 0, false, 0},
      {"FLUSH", kPulse90, kPulse90, true, 0},
      {"DRAIN", kPulse50, kPulse100, false, 10},
      {"PURGE with the bypass open", kPulse90, 0, true, 0},
      {"STOP", 0, 0, false, 0},
  };
  for (const bool stiffCircuit : {false, true}) {
    for (const ModeCase& m : cases) {
      SCOPED_TRACE(stiffCircuit ? "stiff circuit" : "default circuit");
      sim::FluidCircuit c(stiffCircuit ? sim::stiffCircuit() : sim::FluidParams());
      const double before = totalMl(c);
      sim::FluidInputs in;
      // A stopped pump still has a period of 10000 us; the zero pulse is what stops it.
      in.inletPump = m.inPulse ? solenoid(m.inPulse) : sim::PwmDrive{10000, 0};
      in.outletPump = m.outPulse ? solenoid(m.outPulse) : sim::PwmDrive{10000, 0};
      in.bypassOpen = m.bypass;
      in.wasteValveVolts = m.wasteVolts;
      for (int i = 0; i < 60000; ++i) c.step(0.001, in);
      // Checked for every mode before its own expectations: wherever the fluid went, the total
      // after 60000 steps may differ only by accumulated rounding.
      EXPECT_NEAR(totalMl(c), before, 1e-6) << m.name;
      const sim::FluidState& s = c.state();
      // The name is a plain char pointer, so it is made a std::string first; comparing the
      // pointers would compare addresses and not text.
      if (std::string(m.name) == "PURGE" && stiffCircuit) {
        EXPECT_GT(s.pressurePu, 200.0);
        EXPECT_LT(s.pressurePu, 500.0) << "the relief valve holds purge below the limit";
        EXPECT_GT(s.throughHeadsMl, 1.0);
      } else if (std::string(m.name) == "PURGE") {
        // The overflow takes what the heads do not: p = relief + R * (inlet - heads).
        const sim::FluidParams& f = c.params();
        // This holds only once the pressure has settled, when the overflow equals the inlet flow
        // less what the heads take; the 60 s run is long enough for that.
        EXPECT_NEAR(s.pressurePu, f.reliefPu + f.reliefResistance * (s.inletFlow - s.headsFlow),
                    1e-3);
        EXPECT_LT(s.pressurePu, f.reliefPu + f.reliefResistance * 2.5) << "2.5 ml/s: full stroke";
      } else if (std::string(m.name) == "FLUSH") {
        // Inlet and outlet run at the same drive with the bypass open, so the pressure stays near
        // zero on either side while fluid keeps moving.
        EXPECT_LT(std::fabs(s.pressurePu), 30.0);
        EXPECT_GT(s.outletFlow, 1.0) << "flushing circulates the fluid";
      } else if (std::string(m.name) == "PURGE with the bypass open") {
        EXPECT_LT(s.pressurePu, 60.0) << "the open bypass relieves the circuit";
        EXPECT_GT(s.bypassFlow, 1.0);
      } else if (std::string(m.name) == "DRAIN") {
        // At 50 % the inlet moves up to 1.76 ml/s unloaded, about 105 ml in the 60 s. The bound of
        // 60 ml leaves room for the effect of pressure, and the supply must fall by as much.
        EXPECT_GT(s.wasteMl, 60.0);
        EXPECT_LT(s.supplyMl, c.params().supplyMl - 60.0);
      } else {
        // Exact comparisons: with nothing driven and no pressure to start from, not even rounding
        // may shift the state.
        EXPECT_EQ(s.pressurePu, 0.0);
        EXPECT_EQ(s.supplyMl, c.params().supplyMl);
      }
    }
  }
}

TEST(Fluid, EmptySupplyStarvesTheInletAndDropsItsFloat) {
  sim::FluidParams p;
  p.supplyMl = 600.0;
  sim::FluidCircuit c(p);
  EXPECT_TRUE(c.supplyFloat());
  sim::FluidInputs in;
  in.inletPump = solenoid(kPulse100);
  in.outletPump = solenoid(kPulse100);
  in.wasteValveVolts = 10.0;  // everything goes to waste
  // At about 2.5 ml/s the 600 ml last some 240 s, so 600 steps of one second run well past empty.
  // The supply must stop at exactly zero, without a last step taking it below.
  for (int i = 0; i < 600; ++i) c.step(1.0, in);
  EXPECT_FALSE(c.supplyFloat());
  EXPECT_EQ(c.state().supplyMl, 0.0);
  EXPECT_EQ(c.state().inletFlow, 0.0);
}

TEST(Thermal, HeatersNeedTheirSsrAndTheWatchdogRelay) {
  struct Case {
    bool ssr;
    double auxVolts;
    bool relay;
    bool heats;
  } cases[] = {
      {true, 0, true, true},     {false, 10, true, true}, {true, 10, false, false},
      {false, 4.0, true, false}, {false, 0, true, false},
  };
  for (const Case& c : cases) {
    sim::StationThermal t;
    sim::ThermalInputs in{c.ssr, c.auxVolts, c.relay};
    for (int i = 0; i < 600; ++i) t.step(0.1, in);
    // After 60 s, half a degree above the 20 degree ambient separates a heated station from an
    // unheated one.
    EXPECT_EQ(t.state().fluidC > 20.5, c.heats) << c.ssr << " " << c.auxVolts << " " << c.relay;
  }
}

TEST(Thermal, CoolsBackToAmbient) {
  sim::StationThermal t;
  t.state().fluidC = 60.0;
  t.state().mainC = 90.0;
  // Empty braces leave both heaters and the relay off. 200000 steps of 0.1 s make 20000 s, over
  // five hours, enough for the fluid and the element to settle to within 0.1 degree.
  for (int i = 0; i < 200000; ++i) t.step(0.1, {});
  EXPECT_NEAR(t.state().fluidC, 20.0, 0.1);
  EXPECT_NEAR(t.state().mainC, 20.0, 0.1);
}

TEST(PrintBar, LiftSwitchesFollowThePosition) {
  sim::PrintBar bar;
  // No position here closes more than one switch. 100 still closes "up" and 101 no longer does;
  // -200 lies beyond the reach of "up" and closes "home"; at 30000 "down" has opened again and
  // "limit" is closed.
  struct Case {
    int32_t pos;
    bool up, wipe, down, home, limit;
  } cases[] = {
      {0, true, false, false, false, false},     {100, true, false, false, false, false},
      {101, false, false, false, false, false},  {16500, false, true, false, false, false},
      {16401, false, true, false, false, false}, {27650, false, false, true, false, false},
      {-50, true, false, false, false, false},   {-200, false, false, false, true, false},
      {30000, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    bar.setLiftPosition(c.pos);
    const sim::LiftSwitches s = bar.switches();
    EXPECT_EQ(s.up, c.up) << c.pos;
    EXPECT_EQ(s.wipe, c.wipe) << c.pos;
    EXPECT_EQ(s.down, c.down) << c.pos;
    EXPECT_EQ(s.home, c.home) << c.pos;
    EXPECT_EQ(s.limit, c.limit) << c.pos;
  }
  // A stuck switch ignores the position: "wipe" reads closed at -300, far from its zone around
  // 16500, and "home" reads open further out than the -200 at which it closed above.
  bar.stuckWipe = sim::SwitchStuck::Closed;
  bar.stuckHome = sim::SwitchStuck::Open;
  bar.setLiftPosition(-300);
  EXPECT_TRUE(bar.switches().wipe);
  EXPECT_FALSE(bar.switches().home);
}

TEST(Plant, StiffParametersStayStable) {
  sim::PlantParams p;
  p.stations[0].fluid = sim::stiffCircuit();
  p.stations[0].fluid.complianceMlPerPu = 0.0001;  // 100 times stiffer than the stiff circuit
  // With so little heat capacity the element changes temperature very quickly, which shortens the
  // longest stable time step on the thermal side as well.
  p.stations[0].thermal.auxHeater.heatCapacityJPerK = 0.5;
  // Shows that the parameters really are demanding: the 60 s asked for below are over 12000 times
  // the stable step, so the plant has to divide them itself.
  EXPECT_LT(sim::stableStepS(p), 0.005);
  sim::Plant plant(p);
  auto& in = plant.station(0).inputs;
  in.fluid.inletPump = solenoid(kPulse90);
  // Main heater off, aux heater at 10 V, relay closed.
  in.thermal = {false, 10.0, true};
  plant.step(60.0);
  const double pressure = plant.station(0).fluid.state().pressurePu;
  const double aux = plant.station(0).thermal.state().auxC;
  // An integration with too long a step swings ever wider until it ends in infinity or NaN, so
  // finiteness is checked first. The band of 200 to 500 pu is the one the stiff circuit keeps in
  // PURGE.
  EXPECT_TRUE(std::isfinite(pressure));
  EXPECT_GT(pressure, 200.0);
  EXPECT_LT(pressure, 500.0);
  EXPECT_TRUE(std::isfinite(aux));
  // Ambient 20 plus a rise of 150 / 5 = 30 degrees gives 50, with one degree of margin; an
  // overshoot from too coarse a step would pass 51.
  EXPECT_LT(aux, 20.0 + 150.0 / 5.0 + 1.0) << "no higher than its steady state";
}

TEST(Plant, SubStepsMatchOneFineIntegration) {
  sim::Plant coarse, fine;
  for (sim::Plant* p : {&coarse, &fine}) {
    auto& in = p->station(1).inputs;
    in.fluid.inletPump = solenoid(kPulse70);
    in.fluid.outletPump = solenoid(kPulse20);
    in.thermal = {true, 10.0, true};
  }
  // The same 5 s once as a single call and once as 5000 calls of 1 ms. The result may depend only
  // slightly on how the caller cuts up the time.
  coarse.step(5.0);
  for (int i = 0; i < 5000; ++i) fine.step(0.001);
  EXPECT_NEAR(coarse.station(1).fluid.state().pressurePu, fine.station(1).fluid.state().pressurePu,
              1.0);
  EXPECT_NEAR(coarse.station(1).thermal.state().fluidC, fine.station(1).thermal.state().fluidC,
              0.01);
  // Only station 1 was driven; station 0 must stay at exactly zero, so stations do not leak
  // pressure into one another.
  EXPECT_EQ(coarse.station(0).fluid.state().pressurePu, 0.0);
}

}  // namespace
