// One step of the pressure loop at a time, on a clock the test sets.
#include <gtest/gtest.h>

#include <cmath>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "platform/host/clock.h"
#include "process/QELO_PROCESS.h"
#include "process_fixture.h"

namespace {

// Checks what a single Compute_PIG() call for station 0 writes to the two pumps, the integral and
// the step timestamp. The fixture loads known gains and leaves the start-up phase behind, and the
// tests then arrange pressure, clock and lastCompute. That timestamp links one call to the next: 0
// means a first step, and otherwise its age decides whether a step is due and serves as dt. In
// regulation the outlet is flow + P * error + integral, with error = pressure - setpoint, limited
// to the trim window around the flow.
const uint32_t kNow = 1000000;  // well past every timer's start

class PressureLoopTest : public ptest::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    at(kNow);
    // The start-up phase is timed from this reset, so it has to come before the clock jumps 20000
    // ms ahead; the phase lasts 10000 ms.
    StartupTimer[0].reset();
    at(kNow + 20000);  // start-up phase over
    Flow_SETPOINT[0] = 50.0;
    PID_TRIM_LO_SETPOINT[0] = -5.0;
    PID_TRIM_HI_SETPOINT[0] = 5.0;
    P_SETPOINT[0] = 0.1;
    I_SETPOINT[0] = 0.001;
    Pressure_SETPOINT[0] = 20.0;
    iTerm[0] = 0.0;
  }

  // A regular step `elapsedMs` after the previous one.
  void stepAfter(uint32_t elapsedMs, double pressure) {
    // Backdates the previous step instead of moving the clock, so now_ stays valid for the checks
    // that follow. The result must not be 0, which would turn this into a first step.
    lastCompute[0] = now_ - elapsedMs;
    Pressure_STATE[0] = pressure;
    Compute_PIG(0);
  }

  void presetPumps(double in, double out) {
    pumpIN[0].write(in);
    pumpOUT[0].write(out);
  }
};

struct StepCase {
  const char* name;
  double flow, trimLo, trimHi, pressure, iTermBefore;
  double expectIn, expectOut, expectITerm;
};

// Flow 50, window -5..5, P 0.1, I 0.001, setpoint 20 and dt 0.1 s unless the row says otherwise.
const StepCase kSteps[] = {
    {"error 10", 50, -5, 5, 30, 0.0, 50, 51.001, 0.001},
    {"trim clamped to the window", 50, -5, 5, 80, 0.0, 50, 55, 0.006},
    {"dead band keeps a zero integral", 50, -5, 5, 22, 0.0, 50, 50.2, 0.0},
    {"dead band keeps a held integral", 50, -5, 5, 22, 1.0, 50, 51.2, 1.0},
    {"dead band edge: error 3 does not integrate", 50, -5, 5, 23, 0.0, 50, 50.3, 0.0},
    {"pressure low lowers the outlet", 50, -5, 5, 10, 0.0, 50, 48.999, -0.001},
    {"integral wound up beyond the window is clamped", 50, -5, 5, 20, 10.0, 50, 55, 5.0},
    {"empty window 5..5 widened to 5..6, low side", 50, 5, 5, 20, 0.0, 50, 55, 5.0},
    {"empty window 5..5 widened to 5..6, high side", 50, 5, 5, 80, 0.0, 50, 56, 5.0},
    {"inverted window widened from its low end", 50, 3, -3, 20, 0.0, 50, 53, 3.0},
    {"flow 100, default window: 95..100, high", 100, -5, 5, 80, 0.0, 100, 100, 0.0},
    {"flow 100, default window: 95..100, low", 100, -5, 5, -400, 0.0, 100, 95, -0.042},
    {"flow 100, window 5..10 becomes 99..100", 100, 5, 10, -400, 0.0, 100, 99, -0.042},
    {"flow 0, window -5..-2 becomes 0..1, high", 0, -5, -2, 80, 0.0, 0, 1, 0.006},
    {"flow 0, window -5..-2 becomes 0..1, low", 0, -5, -2, -400, 0.0, 0, 0, 0.0},
    // The empty window is widened before the bounds are clamped: -2.5..-1.5 around a flow of 2
    // is 0..0.5, not the 0..1 that widening the clamped 0..0 would give.
    {"flow 2, empty window -2.5..-2.5 widened to 0..0.5, high", 2, -2.5, -2.5, 80, 0.0, 2, 0.5,
     -1.5},
    // Each bound is clamped to exactly 0..100 %: a lower bound of 99.5 stays, an upper bound of
    // 0.5 stays.
    {"flow 100, window -0.5..5 is 99.5..100, low", 100, -0.5, 5, -400, 0.0, 100, 99.5, -0.042},
    {"flow 0, window -5..0.5 is 0..0.5, high", 0, -5, 0.5, 80, 0.0, 0, 0.5, 0.006},
    {"flow -10 drives both pumps at 0", -10, -5, 5, 20, 0.0, 0, 0, 0.0},
    {"flow 150 drives the inlet at 100", 150, -5, 5, 20, 0.0, 100, 100, 0.0},
};

// The integral is held to the same offsets as the outlet. With flow 100 and a window of -5..5 the
// usable offsets are -5..0, so at pressure 80 the step's 60 * 0.001 * 0.1 = 0.006 is cut back to
// 0.0.
TEST_F(PressureLoopTest, RegulatingStepTable) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    Flow_SETPOINT[0] = c.flow;
    PID_TRIM_LO_SETPOINT[0] = c.trimLo;
    PID_TRIM_HI_SETPOINT[0] = c.trimHi;
    iTerm[0] = c.iTermBefore;
    presetPumps(37.0, 37.0);  // a value no row expects, so every write shows
    stepAfter(100, c.pressure);
    EXPECT_NEAR(pumpIN[0].speed, c.expectIn, 1e-9);
    EXPECT_NEAR(pumpOUT[0].speed, c.expectOut, 1e-9);
    EXPECT_NEAR(iTerm[0], c.expectITerm, 1e-12);
    EXPECT_EQ(lastCompute[0], now_);
    // The stored window is never rewritten.
    EXPECT_EQ(PID_TRIM_LO_SETPOINT[0], c.trimLo);
    EXPECT_EQ(PID_TRIM_HI_SETPOINT[0], c.trimHi);
  }
}

// Every station's loop runs on its own gains: stations 1 and 2 in the same state but with other
// gains give each the trim of its own.
TEST_F(PressureLoopTest, EachStationUsesItsOwnGains) {
  for (int i = 0; i < 2; ++i) {
    StartupTimer[i].reset();
    Flow_SETPOINT[i] = 50.0;
    PID_TRIM_LO_SETPOINT[i] = -5.0;
    PID_TRIM_HI_SETPOINT[i] = 5.0;
    Pressure_SETPOINT[i] = 20.0;
    iTerm[i] = 0.0;
  }
  at(now_ + 20000);
  P_SETPOINT[0] = 0.1;
  I_SETPOINT[0] = 0.001;
  P_SETPOINT[1] = 0.2;
  I_SETPOINT[1] = 0.004;
  for (int i = 0; i < 2; ++i) {
    lastCompute[i] = now_ - 100;
    Pressure_STATE[i] = 30.0;  // error 10, dt 0.1 s
    Compute_PIG(i);
  }
  EXPECT_NEAR(iTerm[0], 10 * 0.001 * 0.1, 1e-15);
  EXPECT_NEAR(iTerm[1], 10 * 0.004 * 0.1, 1e-15);
  EXPECT_NEAR(pumpOUT[0].speed, 50 + 10 * 0.1 + 0.001, 1e-12);
  EXPECT_NEAR(pumpOUT[1].speed, 50 + 10 * 0.2 + 0.004, 1e-12);
}

TEST_F(PressureLoopTest, IntegralUsesTheMeasuredTimeStep) {
  stepAfter(250, 30);  // dt 0.25 s
  EXPECT_NEAR(iTerm[0], 10 * 0.001 * 0.25, 1e-15);
  stepAfter(100, 30);
  EXPECT_NEAR(iTerm[0], 10 * 0.001 * 0.35, 1e-15);
  EXPECT_NEAR(pumpOUT[0].speed, 50 + 1.0 + 0.0035, 1e-12);
}

TEST_F(PressureLoopTest, OutOfRangePressureStopsBothPumps) {
  // Both limits count as out of range. 999.0 is the invalid-sensor marker, and -1170.7212 is what
  // the sensor tests read with the second analog module absent. NAN compares false with
  // everything, so a check phrased as "too high or too low" would let it through.
  const double bad[] = {500.0, -500.0, 999.0, -1170.7212, NAN, 1e300};
  for (double p : bad) {
    SCOPED_TRACE(p);
    presetPumps(40, 60);
    iTerm[0] = 2.0;
    lastCompute[0] = now_ - 100;
    Pressure_STATE[0] = p;
    Compute_PIG(0);
    EXPECT_EQ(pumpIN[0].speed, 0.0);
    EXPECT_EQ(pumpOUT[0].speed, 0.0);
    EXPECT_EQ(iTerm[0], 0.0);
    EXPECT_EQ(lastCompute[0], now_ - 100);  // not restarted
  }
  // Just inside the range the loop regulates again.
  stepAfter(100, 499.999);
  EXPECT_EQ(pumpOUT[0].speed, 55.0);
  stepAfter(100, -499.999);
  EXPECT_EQ(pumpOUT[0].speed, 45.0);
}

TEST_F(PressureLoopTest, ReturnFromOutOfRangeIntegratesOverTheGap) {
  stepAfter(100, 20);  // regulating step at now_
  host::setMillis(now_ + 5000);
  // This call zeroes the integral but leaves lastCompute at the earlier step's time. The next good
  // reading therefore sees dt = 10 s, not 5 s, and the integral becomes 0.1.
  Pressure_STATE[0] = 600;
  Compute_PIG(0);
  host::setMillis(now_ + 10000);
  Pressure_STATE[0] = 30;
  Compute_PIG(0);
  EXPECT_NEAR(iTerm[0], 10 * 0.001 * 10.0, 1e-12);
}

TEST_F(PressureLoopTest, StepWithinThePeriodWritesNothing) {
  presetPumps(33, 44);
  iTerm[0] = 1.5;
  // Pressure 80 would send the outlet to 55, so an outlet still at 44 shows that nothing was
  // computed. The period is 100 ms: 99 is too early, 100 is enough.
  stepAfter(60, 80);
  EXPECT_EQ(pumpIN[0].speed, 33.0);
  EXPECT_EQ(pumpOUT[0].speed, 44.0);
  EXPECT_EQ(iTerm[0], 1.5);
  EXPECT_EQ(lastCompute[0], now_ - 60);
  stepAfter(99, 80);
  EXPECT_EQ(pumpOUT[0].speed, 44.0);
  stepAfter(100, 80);
  EXPECT_EQ(pumpOUT[0].speed, 55.0);
}

TEST_F(PressureLoopTest, FirstStepAfterResetRunsBothPumpsAtFlow) {
  iTerm[0] = 3.0;
  lastCompute[0] = now_ - 100;
  Reset_PIG(0);
  EXPECT_EQ(lastCompute[0], 0u);
  EXPECT_EQ(iTerm[0], 0.0);
  iTerm[0] = 3.0;
  Pressure_STATE[0] = 80;
  Flow_SETPOINT[0] = 120;
  Compute_PIG(0);
  EXPECT_EQ(pumpIN[0].speed, 100.0);
  EXPECT_EQ(pumpOUT[0].speed, 100.0);
  EXPECT_EQ(iTerm[0], 0.0);
  EXPECT_EQ(lastCompute[0], now_);
}

TEST_F(PressureLoopTest, StartupPhaseRunsTheOutletAtAQuarterOfTheFlow) {
  StartupTimer[0].reset();
  // One millisecond short of the end of the phase: the outlet runs at 50 / 4 = 12.5 and the
  // integral is held at zero.
  at(now_ + 9999);
  iTerm[0] = 2.0;
  stepAfter(100, 80);
  EXPECT_EQ(pumpIN[0].speed, 50.0);
  EXPECT_EQ(pumpOUT[0].speed, 12.5);
  EXPECT_EQ(iTerm[0], 0.0);
  at(now_ + 1);
  stepAfter(100, 80);
  EXPECT_EQ(pumpOUT[0].speed, 55.0);
}

TEST_F(PressureLoopTest, NegativePeriodSettingFreezesTheLoopAfterItsFirstStep) {
  PIDdt_SETPOINT = -1;
  lastCompute[0] = 0;
  Pressure_STATE[0] = 80;
  Compute_PIG(0);
  EXPECT_EQ(pumpOUT[0].speed, 50.0);
  // An hour on, pressure 80 would give 55 if the loop still regulated; 50.0 is left over from the
  // first step, which does not wait for the period.
  host::setMillis(now_ + 3600000);
  Compute_PIG(0);
  EXPECT_EQ(pumpOUT[0].speed, 50.0);
}

TEST_F(PressureLoopTest, StepsContinueAcrossTheMillisWrap) {
  host::setMillis(0xFFFFFFC0u);
  StartupTimer[0].Interval = 0;  // no start-up phase: this is about the loop's own period
  lastCompute[0] = 0xFFFFFFC0u - 100;
  Pressure_STATE[0] = 30;
  Compute_PIG(0);
  EXPECT_NEAR(pumpOUT[0].speed, 51.001, 1e-9);
  host::setMillis(0x40);  // 128 ms later, past the wrap
  Compute_PIG(0);
  // Unsigned subtraction gives 0x40 - 0xFFFFFFC0 = 128, so the second step adds 0.00128 to the
  // first step's 0.001.
  EXPECT_NEAR(iTerm[0], 0.001 + 10 * 0.001 * 0.128, 1e-12);
  EXPECT_EQ(lastCompute[0], 0x40u);
}

}  // namespace
