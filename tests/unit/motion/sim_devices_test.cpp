// The simulated Tic drivers and actuator controllers, driven through the kit and the bus
// alone (no firmware), on the virtual clock.
#include <Tic.h>
#include <Wire.h>
#include <gtest/gtest.h>

#include <vector>

#include "motion_fixture.h"
#include "platform/host/clock.h"

namespace {

using mtest::MotionTest;

// Advances the clock, keeping the driver's command timeout alive as the firmware does.
void runKeptAlive(TicI2C& tic, uint64_t ms) {
  // The clock moves in 10 ms steps, so a span that is not a multiple of 10 rounds up. The timeout
  // is reset at t = 0 and then every 100 ms. The reset comes before the first step, so a call that
  // follows a long gap starts with a fresh timeout.
  for (uint64_t t = 0; t < ms; t += 10) {
    if (t % 100 == 0) tic.resetCommandTimeout();
    host::advance(10);
  }
}

// Takes speed in steps per 10000 s and acceleration in steps/s per 100 s, the driver's own units,
// so 1000 steps/s is passed as 1000 * 10000. Deceleration gets the same value, which makes the
// ramps symmetric.
void ready(TicI2C& tic, uint32_t speed, uint32_t accel) {
  tic.exitSafeStart();
  tic.setMaxSpeed(speed);
  tic.setMaxAccel(accel);
  tic.setMaxDecel(accel);
}

TEST_F(MotionTest, TicMovesWithinItsSpeedAndAccelerationAndStopsExactlyOnTarget) {
  install();
  TicI2C tic(34);
  ready(tic, 1000 * 10000, 1000 * 100);  // 1000 steps/s, 1000 steps/s^2
  tic.setTargetPosition(2000);
  // After 0.5 s at 1000 steps/s^2 the speed is 500 steps/s and the distance 0.5 * 1000 * 0.5^2 =
  // 125 steps.
  runKeptAlive(tic, 500);
  EXPECT_NEAR(tic.getCurrentVelocity() / 10000.0, 500, 20);
  EXPECT_NEAR(tic.getCurrentPosition(), 125, 10);
  runKeptAlive(tic, 1000);
  EXPECT_NEAR(tic.getCurrentVelocity() / 10000.0, 1000, 1) << "held at max speed";
  // The whole move takes 3 s: 1 s and 500 steps for each ramp, and 1 s for the 1000 steps between
  // them. By now 3.1 s have passed, so the axis must stand still.
  runKeptAlive(tic, 1600);
  EXPECT_EQ(tic.getCurrentPosition(), 2000);
  EXPECT_EQ(tic.getCurrentVelocity(), 0);
  EXPECT_EQ(tic.getOperationState(), TicOperationState::Normal);
}

TEST_F(MotionTest, TicHoldsSafeStartUntilExitedAndStopsWhenTheCommandTimeoutRunsOut) {
  install();
  TicI2C tic(34);
  // Address 34 is driver 3. Drivers are counted from 1 here, but the configuration array counts
  // from 0, so the same driver is cfg.tic[2].
  sim::TicDevice* dev = sim::machine().tic(3);
  tic.setMaxSpeed(200 * 10000);
  tic.setMaxAccel(100000 * 100);
  tic.setTargetPosition(1000);
  runKeptAlive(tic, 300);
  EXPECT_EQ(tic.getCurrentPosition(), 0) << "safe start holds it";
  EXPECT_EQ(tic.getErrorStatus(), 1u << 7);

  tic.exitSafeStart();
  runKeptAlive(tic, 300);
  EXPECT_GT(tic.getCurrentPosition(), 0);

  host::advance(1100);  // no command for longer than the timeout
  EXPECT_TRUE(dev->errorStatus() & (1u << 6));
  EXPECT_EQ(tic.getOperationState(), TicOperationState::SoftError);
  // At 200 steps/s the axis can have covered at most 280 of the 1000 steps in the 1.4 s since safe
  // start was exited, so a good part of the move is left to resume.
  const int32_t stoppedAt = tic.getCurrentPosition();
  EXPECT_LT(stoppedAt, 1000);
  tic.resetCommandTimeout();
  runKeptAlive(tic, 300);
  EXPECT_EQ(tic.getCurrentPosition(), stoppedAt) << "safe start needs exiting again";
  tic.exitSafeStart();
  // At 200 steps/s, 5 s is enough for the remaining distance.
  runKeptAlive(tic, 5000);
  EXPECT_EQ(tic.getCurrentPosition(), 1000) << "resumes toward the last target";
}

// Raw messages to the driver: each command byte has its own form, and a message that does not
// take it (or a byte outside the command set) is refused as a serial error, reported as a format
// error among the errors that occurred; the next well-formed command that clears it does.
TEST_F(MotionTest, TicRefusesEveryMessageOutOfItsCommandsFormAsASerialError) {
  install();
  TicI2C tic(34);
  sim::TicDevice* dev = sim::machine().tic(3);
  const uint16_t serial = 1u << static_cast<int>(TicError::SerialError);
  const uint32_t format = 1u << 18;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a 32-bit value one byte short", {0xE0, 1, 2, 3}},
      {"a 32-bit value one byte long", {0xE6, 1, 2, 3, 4, 5}},
      {"a quick command with a byte", {0x85, 0}},
      {"a 7-bit value with its top bit", {0x94, 0x80}},
      {"a 7-bit command without its value", {0x91}},
      {"homing in direction 2", {0x97, 2}},
      {"a variable read without its offset", {0xA1}},
      {"a settings read (not in the set)", {0xA8, 0}},
      {"a byte outside the set", {0x00}},
  };
  for (const Case& c : cases) {
    tic.energize();  // clears the serial error of the case before
    ASSERT_FALSE(dev->errorStatus() & serial) << c.what;
    (void)tic.getErrorsOccurred();  // and empties the record of what occurred
    Wire.beginTransmission(34);
    for (uint8_t b : c.bytes) Wire.write(b);
    EXPECT_EQ(Wire.endTransmission(), 0) << c.what << ": still acknowledged";
    EXPECT_TRUE(dev->errorStatus() & serial) << c.what;
    const uint32_t occurred = tic.getErrorsOccurred();
    EXPECT_TRUE(occurred & serial) << c.what;
    EXPECT_TRUE(occurred & format) << c.what;
  }
  // The well-formed neighbours of the cases above are taken as they are.
  struct Good {
    std::vector<uint8_t> bytes;
    uint32_t maxSpeed;
    uint8_t stepMode;
  } good[] = {{{0xE6, 0x40, 0x42, 0x0F, 0x00}, 1000000, 0}, {{0x94, 0x7F}, 1000000, 0x7F}};
  tic.energize();
  for (const Good& g : good) {
    Wire.beginTransmission(34);
    for (uint8_t b : g.bytes) Wire.write(b);
    EXPECT_EQ(Wire.endTransmission(), 0);
    EXPECT_FALSE(dev->errorStatus() & serial);
    EXPECT_EQ(dev->maxSpeed(), g.maxSpeed);
    EXPECT_EQ(tic.getStepMode(), g.stepMode);
  }
}

// A read of up to 15 bytes gives the variables from its offset on, little-endian, a variable cut
// by either end of the window included in part, and zeros where no variable lies.
TEST_F(MotionTest, TicReadsAnyWindowOfItsVariables) {
  install();
  TicI2C tic(34);
  tic.setMaxSpeed(0x01020304);
  tic.setMaxAccel(0x00A0B0C0);  // no deceleration set: it reads as the acceleration
  tic.setTargetPosition(-2);    // 0xFFFFFFFE; planning by position
  tic.setCurrentLimitCode(0x21);
  tic.setDecayMode(0x02);
  struct Case {
    uint8_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // Target position's last 2 bytes, target velocity 0, starting speed 0, max speed, and the
      // first byte of the max deceleration.
      {0x0C, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xC0}},
      // Max speed's last byte, max deceleration (= acceleration), max acceleration, and the
      // first 2 bytes of the current position (0).
      {0x19, {0x01, 0xC0, 0xB0, 0xA0, 0x00, 0xC0, 0xB0, 0xA0, 0x00, 0, 0, 0, 0, 0, 0}},
      // Current limit, decay mode, input state (3: by position), then nothing.
      {0x4A, {0x21, 0x02, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Past every variable.
      {0xF8, std::vector<uint8_t>(15, 0)},
  };
  for (const Case& c : cases) {
    Wire.beginTransmission(34);
    Wire.write(0xA1);
    Wire.write(c.offset);
    ASSERT_EQ(Wire.endTransmission(false), 0);
    ASSERT_EQ(Wire.requestFrom(34, size_t{15}), 15u);
    std::vector<uint8_t> got;
    while (Wire.available()) got.push_back(static_cast<uint8_t>(Wire.read()));
    EXPECT_EQ(got, c.bytes) << "offset " << int(c.offset);
  }
}

// Errors that still stand are recorded again as soon as a read has cleared the record, even
// when the clock has not moved since.
TEST_F(MotionTest, TicStandingErrorsComeBackAfterAClearedRecordWithinTheSameMillisecond) {
  install();
  TicI2C tic(34);
  const uint32_t safeStart = 1u << static_cast<int>(TicError::SafeStartViolation);
  host::advance(5);
  EXPECT_TRUE(tic.getErrorsOccurred() & safeStart);
  EXPECT_TRUE(tic.getErrorsOccurred() & safeStart) << "safe start still stands";
  tic.exitSafeStart();
  EXPECT_FALSE(tic.getErrorStatus() & safeStart);
  EXPECT_TRUE(tic.getErrorsOccurred() & safeStart) << "it occurred before the exit";
  EXPECT_FALSE(tic.getErrorsOccurred() & safeStart) << "and no longer stands";
}

TEST_F(MotionTest, TicHomingRunsToTheSwitchAndBackAndEndsAtZero) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.tic[2].startTravel = 300;
  install(cfg);
  TicI2C tic(34);
  ready(tic, 2000 * 10000, 1000 * 100);
  // Changes only the driver's position count. The rod's real place, travel(), stays at 300, so a
  // final position of 0 must come from homing and not from the starting value.
  tic.haltAndSetPosition(5000);
  tic.goHomeReverse();
  runKeptAlive(tic, 100);
  EXPECT_TRUE(tic.getHomingActive());
  EXPECT_TRUE(tic.getPositionUncertain());
  runKeptAlive(tic, 10000);
  EXPECT_FALSE(tic.getHomingActive());
  EXPECT_FALSE(tic.getReverseLimitActive());
  EXPECT_FALSE(tic.getPositionUncertain());
  EXPECT_EQ(tic.getCurrentPosition(), 0);
  EXPECT_NEAR(sim::machine().tic(3)->travel(), -200, 2) << "zero is where the switch lets go";
}

TEST_F(MotionTest, TicLimitSwitchStopsMotionTowardItAndShowsOnFlagsAndPins) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.tic[2].forwardLimitAt = 1000;
  install(cfg);
  TicI2C tic(34);
  ready(tic, 2000 * 10000, 2000 * 100);
  tic.setTargetPosition(5000);
  // Without the switch the 5000 steps would take 3.5 s (two 1 s ramps and 1.5 s at 2000 steps/s),
  // so 4 s would be enough to reach the target if the limit did not act.
  runKeptAlive(tic, 4000);
  EXPECT_TRUE(tic.getForwardLimitActive());
  EXPECT_FALSE(tic.getReverseLimitActive());
  EXPECT_NEAR(tic.getCurrentPosition(), 1000, 3);
  EXPECT_FALSE(tic.getDigitalReading(TicPin::TX)) << "forward switch on TX, active low";
  EXPECT_TRUE(tic.getDigitalReading(TicPin::RX));
  EXPECT_TRUE(tic.getDigitalReading(TicPin::RC));
  tic.setTargetPosition(0);
  runKeptAlive(tic, 4000);
  EXPECT_EQ(tic.getCurrentPosition(), 0) << "moving away from the switch is allowed";
  EXPECT_TRUE(tic.getDigitalReading(TicPin::TX));
}

// Actuator controller bytes: 0x83 exit safe start, 0x85/0x86 with speed low 5 bits and next 7.
void smcWrite(uint8_t address, std::initializer_list<uint8_t> bytes) {
  Wire.beginTransmission(address);
  for (uint8_t b : bytes) Wire.write(b);
  // ASSERT needs a function returning void and leaves only this helper when it fails; the calling
  // test goes on.
  ASSERT_EQ(Wire.endTransmission(), 0);
}

int16_t smcVariable(uint8_t address, uint8_t id) {
  Wire.beginTransmission(address);
  Wire.write(0xA1);
  Wire.write(id);
  // Passing false keeps the bus claimed, so the read follows as a repeated start.
  EXPECT_EQ(Wire.endTransmission(false), 0);
  EXPECT_EQ(Wire.requestFrom(address, size_t{2}), 2);
  // The low byte arrives first and is read in its own statement, because the operands of | have no
  // fixed order. The cast restores the sign: C0 F9 is 0xF9C0, which reads as -1600.
  const int lo = Wire.read();
  return static_cast<int16_t>(lo | (Wire.read() << 8));
}

TEST_F(MotionTest, ActuatorRodTravelsOnlyAfterSafeStartIsExitedAndItsEndPullsRxLow) {
  install();
  sim::SmcDevice* smc = sim::machine().actuator(1);
  // The speed is 0x00 + 32 * 0x64 = 3200, full speed. Variable 20 reports it even while safe start
  // holds the rod, and the rod later moves on 0x83 alone, without a new speed command.
  smcWrite(40, {0x85, 0x00, 0x64});
  host::advance(1000);
  EXPECT_EQ(smc->rod(), 0.0);
  EXPECT_EQ(smcVariable(40, 0), 1) << "safe start violation";
  EXPECT_EQ(smcVariable(40, 20), 3200);

  smcWrite(40, {0x83});
  EXPECT_EQ(smcVariable(40, 0), 0);
  host::advance(1000);
  EXPECT_NEAR(smc->rod(), 0.25, 0.01) << "a full stroke takes 4 s";
  EXPECT_TRUE(sim::machine().tic(1)->pinHigh(TicPin::RX));
  // Together with the first second this makes 4.5 s of a 4 s stroke, so the rod must stop at 1.0
  // exactly.
  host::advance(3500);
  EXPECT_EQ(smc->rod(), 1.0);
  EXPECT_FALSE(sim::machine().tic(1)->pinHigh(TicPin::RX)) << "rod at its end pulls RX of driver 1";
  EXPECT_TRUE(sim::machine().tic(2)->pinHigh(TicPin::RX));

  smcWrite(40, {0x86, 0x00, 0x32});  // half speed back
  EXPECT_EQ(smcVariable(40, 20), -1600);
  // Half speed covers an eighth of the stroke per second, so 2 s bring the rod from 1.0 back to
  // 0.75.
  host::advance(2000);
  EXPECT_NEAR(smc->rod(), 0.75, 0.01);
  EXPECT_TRUE(sim::machine().tic(1)->pinHigh(TicPin::RX));
}

}  // namespace
