// Main and aux heater control of one station, called directly on a clock the test sets.
#include <gtest/gtest.h>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "platform/host/clock.h"
#include "platform/host/pins.h"
#include "process/QELO_PROCESS.h"
#include "process_fixture.h"

namespace {

const uint32_t kT = 1000000;

class HeaterTest : public ptest::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    at(kT);
    MAX_HEATER_TEMP_C = 100.0;
  }
};

// ---- main heater

class MainHeaterTest : public HeaterTest {
 protected:
  void SetUp() override {
    HeaterTest::SetUp();
    FluidTemperature_SETPOINT[0] = 60.0;
    MainHeaterTemperature_STATE[0] = 50.0;
    lastSwitchMs[0] = kT - 10000;  // off long enough to switch on at once
    heaterOn[0] = false;
  }

  int stepAt(uint32_t ms, double fluid) {
    at(ms);
    FluidTemperature_STATE[0] = fluid;
    Do_mainHeater_Control(0);
    return mainHeaterSSR[0].state;
  }
};

TEST_F(MainHeaterTest, HysteresisBandAndMinimumTimes) {
  EXPECT_EQ(stepAt(kT, 59.5), 0);       // inside the band: stays off
  EXPECT_EQ(stepAt(kT + 10, 59.0), 1);  // at setpoint - 1.0: on
  EXPECT_EQ(lastSwitchMs[0], kT + 10);
  EXPECT_EQ(stepAt(kT + 4000, 65.0), 1);  // hot, but the minimum on time holds
  EXPECT_EQ(stepAt(kT + 5009, 65.0), 1);
  EXPECT_EQ(stepAt(kT + 5010, 60.9), 1);  // 5 s on, but still below setpoint + 1.0
  EXPECT_EQ(stepAt(kT + 5020, 61.0), 0);  // off at setpoint + 1.0
  EXPECT_EQ(stepAt(kT + 6000, 40.0), 0);  // cold, but the minimum off time holds
  EXPECT_EQ(stepAt(kT + 10019, 40.0), 0);
  EXPECT_EQ(stepAt(kT + 10020, 40.0), 1);
}

// Every station's main heater keeps its own band (setpoint -/+ 1.0) and its minimum times of
// exactly 5000 ms; the stations run at once with other setpoints, so each decision reads its own.
TEST_F(MainHeaterTest, EveryStationHasItsOwnBandAndMinimumTimesToTheMillisecond) {
  auto stepAll = [&](uint32_t ms, double offset) {
    at(ms);
    for (int s = 0; s < HEATER_COUNT; ++s) {
      FluidTemperature_STATE[s] = FluidTemperature_SETPOINT[s] + offset;
      Do_mainHeater_Control(s);
    }
  };
  auto expectAll = [&](int state, const char* when) {
    for (int s = 0; s < HEATER_COUNT; ++s) {
      EXPECT_EQ(mainHeaterSSR[s].state, state) << "station " << s + 1 << ": " << when;
    }
  };
  for (int s = 0; s < HEATER_COUNT; ++s) {
    FluidTemperature_SETPOINT[s] = 40.0 + 10.0 * s;
    MainHeaterTemperature_STATE[s] = 30.0;
    lastSwitchMs[s] = kT - 10000;
    heaterOn[s] = false;
  }
  stepAll(kT, -0.5);
  expectAll(0, "0.5 below the setpoint, inside the band");
  stepAll(kT + 10, -1.0);
  expectAll(1, "exactly 1.0 below: on");
  stepAll(kT + 10 + 4999, 1.0);
  expectAll(1, "1.0 above after 4999 ms on: the minimum on time holds");
  stepAll(kT + 10 + 5000, 0.5);
  expectAll(1, "0.5 above after 5000 ms: inside the band");
  stepAll(kT + 10 + 5000, 1.0);
  expectAll(0, "exactly 1.0 above after 5000 ms: off");
  stepAll(kT + 10 + 5000 + 4999, -1.0);
  expectAll(0, "1.0 below after 4999 ms off: the minimum off time holds");
  stepAll(kT + 10 + 10000, -1.0);
  expectAll(1, "1.0 below after 5000 ms off: on");
}

// The minimum off time counts from power-up: a cold station may switch its main heater on 5000 ms
// after power-up, not before.
TEST_F(HeaterTest, TheMainHeatersMayFirstSwitchOnFiveSecondsAfterPowerUp) {
  for (int s = 0; s < HEATER_COUNT; ++s) {
    FluidTemperature_SETPOINT[s] = 60.0;
    FluidTemperature_STATE[s] = 20.0;
    MainHeaterTemperature_STATE[s] = 20.0;
  }
  at(4999);
  for (int s = 0; s < HEATER_COUNT; ++s) {
    Do_mainHeater_Control(s);
    EXPECT_EQ(mainHeaterSSR[s].state, 0) << "station " << s + 1;
  }
  at(5000);
  for (int s = 0; s < HEATER_COUNT; ++s) {
    Do_mainHeater_Control(s);
    EXPECT_EQ(mainHeaterSSR[s].state, 1) << "station " << s + 1;
  }
}

// The first aux adaptation after power-up measures the rise over the time since power-up against
// 0 C at time 0; every station alike. A fluid target of 10 and an aux setpoint of 20 show which
// rule ran: +1.0 gives 21, the drop for a fast rise 17.
class FirstAdaptationTest : public HeaterTest {
 protected:
  void expectFirstAdaptation(double fluid, double expectSetpoint) {
    at(5000);
    for (int s = 0; s < HEATER_COUNT; ++s) {
      FluidTemperature_SETPOINT[s] = 10.0;
      AUXHeaterTemperature_SETPOINT[s] = 20.0;
      AUXHeaterTemperature_STATE[s] = 20.0;
      FluidTemperature_STATE[s] = fluid;
      Do_auxHeater_Control(s);
      EXPECT_NEAR(AUXHeaterTemperature_SETPOINT[s], expectSetpoint, 1e-5) << "station " << s + 1;
    }
  }
};

TEST_F(FirstAdaptationTest, ARiseOfPointTwoOverFiveSecondsIsSlow) {
  expectFirstAdaptation(0.2, 21.0);  // 0.04 C/s
}

TEST_F(FirstAdaptationTest, ARiseOfOnePointTwoOverFiveSecondsIsFast) {
  expectFirstAdaptation(1.2, 17.0);  // 0.24 C/s
}

TEST_F(FirstAdaptationTest, ARiseOfExactlyTheLimitIsSlow) {
  expectFirstAdaptation(0.25, 21.0);  // 0.25 C over exactly 5.000 s
}

TEST_F(MainHeaterTest, OverTemperatureSwitchesOffAtOnceAndRestartsTheOffTime) {
  ASSERT_EQ(stepAt(kT, 50.0), 1);
  MainHeaterTemperature_STATE[0] = 100.0;  // at the limit
  EXPECT_EQ(stepAt(kT + 100, 50.0), 0);
  EXPECT_FALSE(heaterOn[0]);
  EXPECT_EQ(stepAt(kT + 3000, 50.0), 0);
  EXPECT_EQ(lastSwitchMs[0], kT + 3000);  // restarted on every hot call
  MainHeaterTemperature_STATE[0] = 99.9;
  EXPECT_EQ(stepAt(kT + 7999, 50.0), 0);
  EXPECT_EQ(stepAt(kT + 8000, 50.0), 1);
}

TEST_F(MainHeaterTest, InvalidReadingsKeepTheHeaterOff) {
  // The marker of a missing probe and the value an absent digital module maps to.
  const double bad[] = {999.0, 110.71579};
  for (double t : bad) {
    SCOPED_TRACE(t);
    MainHeaterTemperature_STATE[0] = t;
    heaterOn[0] = true;
    EXPECT_EQ(stepAt(now_ + 10000, 20.0), 0);
    EXPECT_FALSE(heaterOn[0]);
  }
}

// A fluid probe gone (the 999 marker) reads far above every setpoint: the running main heater
// goes off once its minimum on time is over and stays off, as it would for fluid that hot.
TEST_F(MainHeaterTest, InvalidFluidReadingSwitchesTheRunningHeaterOff) {
  ASSERT_EQ(stepAt(kT, 50.0), 1);
  EXPECT_EQ(stepAt(kT + 4999, 999.0), 1);  // the minimum on time holds
  EXPECT_EQ(stepAt(kT + 5000, 999.0), 0);
  EXPECT_EQ(stepAt(kT + 20000, 999.0), 0);
}

TEST_F(MainHeaterTest, OutputIsRewrittenWithinTheSwitchGuard) {
  ASSERT_EQ(stepAt(kT, 50.0), 1);
  mainHeaterSSR[0].write(0);  // e.g. the stop side wrote it off meanwhile
  EXPECT_EQ(stepAt(kT + 100, 50.0), 1);
}

TEST_F(MainHeaterTest, StationIndexOutOfRangeIsIgnored) {
  Do_mainHeater_Control(-1);
  Do_mainHeater_Control(HEATER_COUNT);
  EXPECT_FALSE(heaterOn[0]);
  EXPECT_EQ(mainHeaterSSR[0].state, 0);
}

// ---- aux heater

class AuxHeaterTest : public HeaterTest {
 protected:
  void SetUp() override {
    HeaterTest::SetUp();
    FluidTemperature_SETPOINT[0] = 60.0;
    FluidTemperature_STATE[0] = 50.0;
    AUXHeaterTemperature_SETPOINT[0] = 70.0;
    AUXHeaterTemperature_STATE[0] = 70.0;
    HeaterTimer[0].reset();  // no adaptation for the next 5 s
  }

  double auxAt(double auxTemp) {
    AUXHeaterTemperature_STATE[0] = auxTemp;
    Do_auxHeater_Control(0);
    return auxHeaterSSR[0].voltage;
  }

  // An adaptation step 5 s after the previous one, which saw `lastFluid`.
  void adaptFrom(float lastFluid, double fluid) {
    at(now_ + 5000);
    lastTempTime[0] = now_ - 5000;
    lastFluidTemp[0] = lastFluid;
    FluidTemperature_STATE[0] = fluid;
    Do_auxHeater_Control(0);
  }
};

TEST_F(AuxHeaterTest, OnOffBandAroundTheAuxSetpoint) {
  ASSERT_FALSE(HeaterTimer[0].isReady());
  EXPECT_EQ(auxAt(69.69), 10.0);  // below 69.7: on
  EXPECT_EQ(auxAt(69.7), 10.0);   // inside the band: unchanged
  EXPECT_EQ(auxAt(70.3), 10.0);
  EXPECT_EQ(auxAt(70.31), 0.0);  // above 70.3: off
  EXPECT_EQ(auxAt(70.0), 0.0);
  EXPECT_EQ(auxAt(69.0), 10.0);
  FluidTemperature_STATE[0] = 60.01;  // fluid above target: off whatever the heater reads
  EXPECT_EQ(auxAt(30.0), 0.0);
  FluidTemperature_STATE[0] = 60.0;
  EXPECT_EQ(auxAt(30.0), 10.0);
  EXPECT_EQ(auxAt(999.0), 0.0);  // a missing heater probe reads far above any band
  EXPECT_EQ(AUXHeaterTemperature_SETPOINT[0], 70.0);
  // The band's edges themselves (the single-precision band, widened) leave the heater as it is.
  const double top = static_cast<double>(70.0f + 0.3f);
  const double bottom = static_cast<double>(70.0f - 0.3f);
  EXPECT_EQ(auxAt(69.0), 10.0);
  EXPECT_EQ(auxAt(top), 10.0);
  EXPECT_EQ(auxAt(71.0), 0.0);
  EXPECT_EQ(auxAt(bottom), 0.0);
}

struct AdaptCase {
  const char* name;
  double fluidTarget, setpointBefore;
  float lastFluid;
  double fluid, expectSetpoint;
};

const AdaptCase kAdapt[] = {
    {"rising 0.1 C/s: dropped by 3.0", 60, 70, 40.0f, 40.5, 67.0},
    {"10 below, slow: +1.0", 60, 70, 50.0f, 50.0, 71.0},
    {"2 below: +0.5", 60, 70, 58.0f, 58.0, 70.5},
    {"1 above: -0.3", 60, 70, 61.0f, 61.0, 69.7},
    {"0.3 above: unchanged", 60, 70, 60.3f, 60.3, 70.0},
    {"5 above: unchanged", 60, 70, 65.0f, 65.0, 70.0},
    {"falling fast counts as slow", 60, 70, 55.0f, 50.0, 71.0},
    {"capped at MAX_HEATER_TEMP_C", 90, 99.5, 80.0f, 80.0, 100.0},
    {"never below the fluid target", 60, 60.2, 61.0f, 61.0, 60.0},
    {"fluid target 105: the lower limit wins", 105, 100, 95.0f, 95.0, 105.0},
    // Each distance threshold is strict: exactly 3.0, 0.5, -0.5 and -3.0 fall to the next rule.
    {"exactly 3 below: +0.5", 60, 70, 57.0f, 57.0, 70.5},
    {"1 below: +0.5", 60, 70, 59.0f, 59.0, 70.5},
    {"exactly 0.5 below: unchanged", 60, 70, 59.5f, 59.5, 70.0},
    {"0.3 below: unchanged", 60, 70, 59.7f, 59.7, 70.0},
    {"exactly 0.5 above: unchanged", 60, 70, 60.5f, 60.5, 70.0},
    {"2.5 above: -0.3", 60, 70, 62.5f, 62.5, 69.7},
    {"exactly 3 above: unchanged", 60, 70, 63.0f, 63.0, 70.0},
    {"3.5 above: unchanged", 60, 70, 63.5f, 63.5, 70.0},
    // The rise is measured over the 5 s since the last adaptation: exactly 0.05 C/s is not too
    // fast, 0.05004 C/s is, 0.04996 C/s is not.
    {"rising exactly 0.05 C/s: +1.0", 60, 70, 40.0f, 40.25, 71.0},
    {"rising 0.05004 C/s: dropped by 3.0", 60, 70, 40.0f, 40.2502, 67.0},
    {"rising 0.04996 C/s: +1.0", 60, 70, 40.0f, 40.2498, 71.0},
};

TEST_F(AuxHeaterTest, SetpointAdaptationSteps) {
  for (const AdaptCase& c : kAdapt) {
    SCOPED_TRACE(c.name);
    FluidTemperature_SETPOINT[0] = c.fluidTarget;
    AUXHeaterTemperature_SETPOINT[0] = c.setpointBefore;
    adaptFrom(c.lastFluid, c.fluid);
    EXPECT_NEAR(AUXHeaterTemperature_SETPOINT[0], c.expectSetpoint, 1e-5);
    EXPECT_EQ(lastTempTime[0], now_);
    EXPECT_EQ(lastFluidTemp[0], static_cast<float>(c.fluid));
    EXPECT_FALSE(HeaterTimer[0].isReady());  // next adaptation in 5 s
  }
}

TEST_F(AuxHeaterTest, AdaptsOnlyEveryFiveSeconds) {
  adaptFrom(50.0f, 50.0);
  ASSERT_NEAR(AUXHeaterTemperature_SETPOINT[0], 71.0, 1e-5);
  at(now_ + 4999);
  Do_auxHeater_Control(0);
  EXPECT_NEAR(AUXHeaterTemperature_SETPOINT[0], 71.0, 1e-5);
  at(now_ + 1);
  Do_auxHeater_Control(0);
  EXPECT_NEAR(AUXHeaterTemperature_SETPOINT[0], 72.0, 1e-5);
}

TEST_F(AuxHeaterTest, SwitchingUsesTheSetpointFromBeforeTheAdaptation) {
  auxAt(71.0);  // off
  // 70.0 is inside the old band but below the raised setpoint's (71.0 - 0.3).
  AUXHeaterTemperature_STATE[0] = 70.0;
  adaptFrom(50.0f, 50.0);
  EXPECT_NEAR(AUXHeaterTemperature_SETPOINT[0], 71.0, 1e-5);
  EXPECT_EQ(auxHeaterSSR[0].voltage, 0.0);
  at(now_ + 10);
  Do_auxHeater_Control(0);
  EXPECT_EQ(auxHeaterSSR[0].voltage, 10.0);
}

TEST_F(AuxHeaterTest, InvalidFluidReadingDrivesTheAuxHeaterOff) {
  ASSERT_EQ(auxAt(60.0), 10.0);
  HeaterTimer[0].Start = 0;  // adaptation due: it must not run on an invalid reading
  lastTempTime[0] = 1234;
  lastFluidTemp[0] = 50.0f;
  FluidTemperature_STATE[0] = 999.0;
  EXPECT_EQ(auxAt(60.0), 0.0);
  EXPECT_EQ(AUXHeaterTemperature_SETPOINT[0], 70.0);
  EXPECT_EQ(lastTempTime[0], 1234u);
  EXPECT_EQ(lastFluidTemp[0], 50.0f);
  // The reading returns: control resumes from the untouched setpoint.
  FluidTemperature_STATE[0] = 50.0;
  HeaterTimer[0].reset();
  EXPECT_EQ(auxAt(60.0), 10.0);
}

TEST_F(AuxHeaterTest, HeaterControlRunsAuxThenMain) {
  MainHeaterTemperature_STATE[0] = 40.0;
  lastSwitchMs[0] = now_ - 10000;
  AUXHeaterTemperature_STATE[0] = 60.0;
  Do_Heater_Control(0);
  EXPECT_EQ(auxHeaterSSR[0].voltage, 10.0);
  EXPECT_EQ(mainHeaterSSR[0].state, 1);
}

}  // namespace

namespace {

// Through the scan cycle: a running station whose fluid probe fails.
TEST_F(HeaterTest, BrokenFluidProbeSwitchesTheRunningAuxHeaterOff) {
  FluidTemperature_SETPOINT[0] = 60.0;
  host::setAnalogInput(0, 242);  // fluid about 40 C
  host::setAnalogInput(4, 132);  // aux heater 30 C
  runFor(1000);
  Station_MODE[0] = "RUN";
  runFor(1000);
  ASSERT_NEAR(FluidTemperature_STATE[0], 40.0, 0.1);
  ASSERT_NEAR(analog(0).dacVolts(6), 10.0, 0.01);  // station 0's aux heater relay

  host::setAnalogInput(0, 0);  // probe open: the average falls below the scale's zero
  runFor(1000);
  EXPECT_EQ(FluidTemperature_STATE[0], 999.0);
  EXPECT_NEAR(analog(0).dacVolts(6), 0.0, 0.01);
  const double setpoint = AUXHeaterTemperature_SETPOINT[0];
  runFor(20000);
  EXPECT_NEAR(analog(0).dacVolts(6), 0.0, 0.01);
  EXPECT_EQ(AUXHeaterTemperature_SETPOINT[0], setpoint);
}

}  // namespace
