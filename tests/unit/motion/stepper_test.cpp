// Stepper axis layer against the simulated Tic drivers.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "motion/stepper_internal.h"
#include "platform/host/clock.h"
#include "motion_fixture.h"

namespace {

using mtest::countOf;
using mtest::MotionTest;
using Strings = std::vector<std::string>;

// Adds nothing to the fixture; it only gives these tests their own suite name.
class StepperTest : public MotionTest {};

TEST_F(StepperTest, SpeedAndAccelerationAreScaledAndCappedWithoutWrapping) {
  start();
  const struct {
    uint32_t legacy;
    int64_t speed;
    int64_t accel;
  } cases[] = {
      {0, 0, 0},
      {1, 10000, 100},
      {49999, 499990000, 4999900},
      {50000, 500000000, 5000000},
      {60000, 500000000, 6000000},
      {429497, 500000000, 42949700},  // x 10000 wraps to 2704 in 32 bits
      {500000, 500000000, 50000000},
      {5000000, 500000000, 500000000},
      {6000000, 500000000, 500000000},
      {42949673, 500000000, 500000000},  // x 100 wraps to 4 in 32 bits
      {UINT32_MAX, 500000000, 500000000},
  };
  // Speed is the legacy value times 10000 and acceleration the value times 100, both capped at
  // 500000000. Speed therefore reaches its cap at 50000 and acceleration at 5000000. The product
  // must be formed in more than 32 bits or limited beforehand, or a huge request would wrap to a
  // tiny one and pass under the cap.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legacy);
    clearBus();
    EXPECT_TRUE(stepperSetSpeed(3, c.legacy));
    EXPECT_TRUE(stepperSetAccel(3, c.legacy));
    // Two commands from setSpeed (8C, E6) and three from setAccel (8C, EA, E9).
    ASSERT_EQ(traffic(34).size(), 5u);
    EXPECT_EQ(traffic(34)[0], "8C");
    EXPECT_EQ(lastValue(34, 0xE6), c.speed);
    EXPECT_EQ(lastValue(34, 0xEA), c.accel);
    EXPECT_EQ(lastValue(34, 0xE9), c.accel);
    // The axis state keeps the value as requested, before scaling and capping.
    EXPECT_EQ(axisState[2].maxSpeedLegacy, c.legacy);
    EXPECT_EQ(axisState[2].maxAccelLegacy, c.legacy);
  }
}

TEST_F(StepperTest, MoveToSendsTheSettingsThenReadsThenTargetsAndLogsTheMove) {
  start();
  stepperSetSpeed(3, 800);
  stepperSetAccel(3, 300);
  clearBus();
  EXPECT_TRUE(stepperMoveTo(3, 1234));
  // Speed 800 becomes 8000000 (00 12 7A 00) and acceleration 300 becomes 30000 (30 75 00 00). The
  // driver is energized (85) and taken out of safe start (83) before the target goes out, since
  // safe start would hold the axis. The position read in between supplies current= in the log
  // line.
  EXPECT_EQ(traffic(34), (Strings{"8C", "E6 00 12 7A 00", "EA 30 75 00 00", "E9 30 75 00 00", "85",
                                  "83", "A1 22 +", "read 4", "E0 D2 04 00 00"}));
  EXPECT_EQ(takeSerial(), "[QELO_STEPPER] moveTo axis=3 current=0 target=1234\r\n");
  // Holds the target as soon as the command is sent, before the axis has moved.
  EXPECT_EQ(axisState[2].lastKnownPosition, 1234);
  // At 300 steps/s^2 the axis never reaches 800 steps/s: it speeds up and slows down over 2 *
  // sqrt(1234 / 300), about 4.1 s.
  runFor(6000);
  EXPECT_EQ(sim::machine().tic(3)->currentPosition(), 1234);
  EXPECT_EQ(stepperGetPosition(3), 1234);
}

TEST_F(StepperTest, JogsMoveByTheMagnitudeInTheirOwnDirection) {
  start();
  // Gives the jogs a base other than 0. No case lets time run, so the axis stays at 1000 and each
  // target is counted from there. INT32_MIN has no positive counterpart in 32 bits, so its
  // magnitude is taken as INT32_MAX.
  stepperZero(3, 1000);
  const struct {
    bool plus;
    int32_t arg;
    int64_t target;
  } cases[] = {
      {true, 5, 1005},
      {true, -5, 1005},
      {false, 5, 995},
      {false, -5, 995},
      {true, 0, 1000},
      {true, INT32_MIN, 1000 + int64_t{INT32_MAX}},
      {false, INT32_MIN, 1000 - int64_t{INT32_MAX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.plus) + " " + std::to_string(c.arg));
    clearBus();
    EXPECT_TRUE(c.plus ? stepperJogPlus(3, c.arg) : stepperJogMinus(3, c.arg));
    // The driver's positions wrap: a target past the end is the same place the short way.
    EXPECT_EQ(static_cast<int32_t>(lastValue(34, 0xE0)), static_cast<int32_t>(c.target));
  }
  // Unlike the jogs, a relative move keeps the sign of its argument: 1000 - 2000 = -1000.
  EXPECT_TRUE(stepperMoveRelative(3, -2000));
  EXPECT_EQ(static_cast<int32_t>(lastValue(34, 0xE0)), -1000);
}

TEST_F(StepperTest, InvalidAxesDoNothingAndOfflineAxesKeepTheirAddress) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.tic[2].present = false;
  start(cfg);
  // Each call is wrapped to return bool, so one loop can check them all; for the position, false
  // means that 0 was returned.
  const std::vector<std::function<bool(uint8_t)>> ops = {
      [](uint8_t a) { return stepperSetSpeed(a, 100); },
      [](uint8_t a) { return stepperSetAccel(a, 100); },
      [](uint8_t a) { return stepperMoveTo(a, 100); },
      [](uint8_t a) { return stepperMoveRelative(a, 100); },
      [](uint8_t a) { return stepperJogPlus(a, 100); },
      [](uint8_t a) { return stepperJogMinus(a, 100); },
      [](uint8_t a) { return stepperHomePlus(a); },
      [](uint8_t a) { return stepperHomeMinus(a); },
      [](uint8_t a) { return stepperZero(a, 5); },
      [](uint8_t a) { return stepperStop(a); },
      [](uint8_t a) { return stepperEStop(a); },
      [](uint8_t a) { return stepperEnergize(a); },
      [](uint8_t a) { return stepperDeenergize(a); },
      [](uint8_t a) { return stepperExitSafeStart(a); },
      [](uint8_t a) { return stepperClearDriverError(a); },
      [](uint8_t a) { return stepperGetPosition(a) != 0; },
      [](uint8_t a) { return stepperIsAxisOnline(a); },
      [](uint8_t a) { return stepperGetRXStatus(a); },
      [](uint8_t a) { return stepperGetDigitalPinStatus(a, TicPin::SCL); },
  };
  // 0, 9 and 255 lie outside the range 1 to 8, while 3 is a valid axis whose driver is absent.
  for (uint8_t axis : {0, 3, 9, 255}) {
    for (size_t i = 0; i < ops.size(); ++i) {
      EXPECT_FALSE(ops[i](axis)) << "axis " << int(axis) << " op " << i;
    }
  }
  // The total covers the whole bus, so a bad axis number must not reach some other device either.
  EXPECT_EQ(host::i2cTotalTraffic().transactions, 0u);
  EXPECT_EQ(takeSerial(), "");
  // The address depends on the axis number alone, so an offline axis still has one; 0 stands for
  // an axis out of range.
  EXPECT_EQ(stepperGetAddress(3), 34);
  EXPECT_EQ(stepperGetAddress(8), 39);
  EXPECT_EQ(stepperGetAddress(0), 0);
  EXPECT_EQ(stepperGetAddress(9), 0);
  EXPECT_TRUE(stepperIsAxisOnline(4));
}

TEST_F(StepperTest, EmergencyStopHoldsTheAxisAndTheNextMoveLeavesSafeStartByItself) {
  start();
  stepperSetSpeed(3, 1000);
  stepperSetAccel(3, 1000);
  stepperMoveTo(3, 5000);
  // After 1.5 s the axis has done about 1000 of 5000 steps and runs at full speed, so the stop
  // catches it in motion.
  runFor(1500);
  EXPECT_TRUE(stepperEStop(3));
  EXPECT_EQ(commands(34, 0x8F).size(), 1u);
  // Read with no time passed since the stop. The same value a second later shows that the axis
  // halts at once, without a deceleration ramp.
  const int32_t stoppedAt = sim::machine().tic(3)->currentPosition();
  runFor(1000);
  EXPECT_EQ(sim::machine().tic(3)->currentPosition(), stoppedAt);
  EXPECT_TRUE(sim::machine().tic(3)->errorStatus() & (1u << 7)) << "in safe start";
  // No explicit exit from safe start is needed, because moveTo sends 83 itself before the target.
  EXPECT_TRUE(stepperMoveTo(3, 200));
  runFor(6000);
  EXPECT_EQ(sim::machine().tic(3)->currentPosition(), 200);
  EXPECT_EQ(sim::machine().tic(3)->errorStatus(), 0u);
}

TEST_F(StepperTest, ServiceKeepsEveryDriverAliveAndRecordsPositionsEvery100ms) {
  start();
  // Written straight to the driver, past the stepper layer, so 777 can reach lastKnownPosition
  // only through a service read.
  TicI2C(36).haltAndSetPosition(777);
  runFor(3000);
  for (int axis = 1; axis <= 8; ++axis) {
    EXPECT_EQ(sim::machine().tic(axis)->errorStatus(), 0u) << axis;
  }
  const size_t keepAlives = commands(36, 0x8C).size();
  // One pass every 100 ms gives 30 in 3 s; one more or less allows for where the span begins and
  // ends.
  EXPECT_GE(keepAlives, 29u);
  EXPECT_LE(keepAlives, 31u);
  EXPECT_EQ(axisState[4].lastKnownPosition, 777);
  // Each read first writes the register offset, so a pass makes five writes: the keep-alive, three
  // flags and the position. The extra one is the haltAndSetPosition above.
  EXPECT_EQ(host::i2cTraffic(36).writes, 1 + 5 * keepAlives) << "keep-alive, three flags, position";
}

TEST_F(StepperTest, ForwardLimitDuringAMoveStartsOneBackOffThatEndsAtZero) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.tic[2].forwardLimitAt = 3000;
  start(cfg);
  stepperSetSpeed(3, 2000);
  stepperSetAccel(3, 2000);
  stepperMoveTo(3, 5000);
  // The switch at 3000 is reached after about 2 s, which leaves 4 s for a service pass to see it
  // and for the back-off to finish.
  runFor(6000);
  const std::string out = takeSerial();
  EXPECT_EQ(countOf(out, "[QELO_STEPPER] TX LIMIT BACKOFF axis=3\r\n"), 1) << out;
  EXPECT_EQ(countOf(out, "HOME TIMEOUT"), 0);
  EXPECT_EQ(commands(34, 0x97), (Strings{"97 01"})) << "homes toward the forward switch";
  const sim::TicDevice* tic = sim::machine().tic(3);
  EXPECT_FALSE(tic->homingActive());
  EXPECT_FALSE(tic->forwardLimitActive());
  // Homing sets the count to 0 at the point where the switch opens, so position 0 goes with a
  // travel of about 3000. The old target of 5000 is not resumed.
  EXPECT_EQ(tic->currentPosition(), 0);
  EXPECT_NEAR(tic->travel(), 3000, 2);
  EXPECT_FALSE(homeTimeoutArmed[2]);
}

TEST_F(StepperTest, StalledHomingIsHaltedOnceAt30sThenHeldWhileTheSwitchStaysActive) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  // Starting far out gives the back-off a long way to run, as it moves away from a switch that
  // never opens.
  cfg.tic[2].startTravel = 10000;
  start(cfg);
  sim::TicDevice* tic = sim::machine().tic(3);
  tic->forceForwardLimit(sim::Force::Active);  // a switch stuck closed: the back-off never ends
  runFor(29500);
  std::string out = takeSerial();
  EXPECT_EQ(countOf(out, "[QELO_STEPPER] TX LIMIT BACKOFF axis=3\r\n"), 1) << out;
  EXPECT_EQ(countOf(out, "HOME TIMEOUT"), 0);
  EXPECT_TRUE(tic->homingActive());

  // Passes the 30 s limit, counted from the back-off that the first passes started. The exact
  // match below also rules out a second timeout line.
  runFor(1000);
  out = takeSerial();
  EXPECT_EQ(out, "[QELO_STEPPER] HOME TIMEOUT axis=3 stopped after 30 seconds\r\n");
  EXPECT_FALSE(tic->homingActive());
  EXPECT_TRUE(limitRecoveryTimedOut[2]);

  clearBus();
  runFor(2000);
  EXPECT_EQ(takeSerial(), "") << "held quietly, no new back-off";
  // 2 s hold about 20 passes, each sending one halt.
  EXPECT_GE(commands(34, 0x89).size(), 19u) << "halted on every pass";
  EXPECT_TRUE(commands(34, 0x97).empty());

  tic->forceForwardLimit(sim::Force::Auto);  // switch released
  // Two service passes, enough to see the switch open and drop the hold; after that the halts must
  // end.
  runFor(200);
  EXPECT_FALSE(limitRecoveryTimedOut[2]);
  clearBus();
  runFor(500);
  EXPECT_TRUE(commands(34, 0x89).empty());

  tic->forceForwardLimit(sim::Force::Active);  // stuck again: a home command lifts the hold
  runFor(30500);
  ASSERT_TRUE(limitRecoveryTimedOut[2]);
  // A home command clears the hold and starts a new 30 s limit. Were the hold kept, the next pass
  // would halt the homing again, since the switch is still active.
  EXPECT_TRUE(stepperHomeMinus(3));
  EXPECT_FALSE(limitRecoveryTimedOut[2]);
  EXPECT_TRUE(homeTimeoutArmed[2]);
  runFor(200);
  EXPECT_TRUE(tic->homingActive());
}

TEST_F(StepperTest, ServiceAndTheHomingTimeLimitRunAcrossTheMillisWrap) {
  // Set before start(), so the homing limit is armed before the wrap and runs out after it.
  // Unsigned subtraction still gives the true span: from 4294957295 to 19999 is 30000 ms.
  host::setMillis(0xFFFFFFFFu - 10000);
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.tic[2].startTravel = 10000;
  start(cfg);
  sim::machine().tic(3)->forceForwardLimit(sim::Force::Active);
  runFor(29500);
  EXPECT_EQ(countOf(takeSerial(), "HOME TIMEOUT"), 0);
  runFor(1000);
  EXPECT_EQ(takeSerial(), "[QELO_STEPPER] HOME TIMEOUT axis=3 stopped after 30 seconds\r\n");
  clearBus();
  runFor(1000);
  EXPECT_GE(commands(36, 0x8C).size(), 9u) << "service passes go on after the wrap";
}

TEST_F(StepperTest, BothLimitsActiveHoldTheAxisAndRepeatTheWiringLine) {
  start();
  sim::machine().tic(3)->forceForwardLimit(sim::Force::Active);
  sim::machine().tic(3)->forceReverseLimit(sim::Force::Active);
  runFor(1000);
  const std::string out = takeSerial();
  const int lines =
      countOf(out, "[QELO_STEPPER] BOTH LIMITS ACTIVE axis=3 held; check switches/wiring\r\n");
  EXPECT_GE(lines, 9);
  EXPECT_LE(lines, 11);
  // No other stepper line may appear, so neither a back-off nor a timeout is reported: with both
  // switches active there is no direction to back off in.
  EXPECT_EQ(countOf(out, "[QELO_STEPPER] "), lines) << out;
  // Each pass that prints the line also sends one halt.
  EXPECT_EQ(static_cast<int>(commands(34, 0x89).size()), lines);
  EXPECT_FALSE(homeTimeoutArmed[2]);
}

TEST_F(StepperTest, WithThePortClosedNothingIsPrintedAndEverythingStillRuns) {
  // Closed before power-up, so the empty output checked at the end covers the start-up lines as
  // well.
  serial_->setOpen(false);
  install();
  powerUp();
  clearBus();
  EXPECT_TRUE(stepperMoveTo(3, 100));
  runFor(2000);
  EXPECT_EQ(sim::machine().tic(3)->currentPosition(), 100);
  EXPECT_TRUE(stepperZero(3, 0));
  EXPECT_TRUE(stepperEnergize(3));
  EXPECT_TRUE(stepperHomePlus(3));
  EXPECT_TRUE(actuatorExtend(2));
  EXPECT_EQ(traffic(41), (Strings{"83", "85 00 64"})) << "no diagnostic reads";
  // Uses axis 4, as axis 3 has just been sent homing. The halts at address 35 show that the
  // both-limits hold works without its printed line.
  sim::machine().tic(4)->forceForwardLimit(sim::Force::Active);
  sim::machine().tic(4)->forceReverseLimit(sim::Force::Active);
  runFor(500);
  EXPECT_FALSE(commands(35, 0x89).empty());
  EXPECT_EQ(serial_->output(), "");
}

}  // namespace
