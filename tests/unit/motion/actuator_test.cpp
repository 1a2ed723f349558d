// Linear actuator layer against the simulated SMC G2 controllers.
#include <gtest/gtest.h>

#include "motion/stepper_internal.h"
#include "motion_fixture.h"

namespace {

using mtest::MotionTest;
using Strings = std::vector<std::string>;

class ActuatorTest : public MotionTest {};

// The two reads behind one diagnostic line: command A1 with an offset, held open by a repeated
// start, then two bytes back. traffic() keeps bus order, so the pairs must stay in this order.
const Strings kDiagnosticReads = {"A1 14 +", "read 2", "A1 00 +", "read 2"};

// Takes `a` by value, so the append works on a copy and the caller's list stays as it was.
Strings concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ActuatorTest, ExtendRetractAndStopSendTheirBytesAndReportWhatTheControllerHolds) {
  start();
  EXPECT_TRUE(actuatorExtend(1));
  EXPECT_EQ(traffic(40), concat({"83", "85 00 64"}, kDiagnosticReads));
  EXPECT_EQ(takeSerial(),
            "[QELO_STEPPER] ACTUATOR EXTEND axis=1 address=40 SENT target=3200 errors=0x0\r\n");
  EXPECT_EQ(actuatorCommandedSpeed[0], 3200);

  clearBus();
  EXPECT_TRUE(actuatorRetract(1));
  EXPECT_EQ(traffic(40), concat({"83", "86 00 64"}, kDiagnosticReads));
  EXPECT_EQ(takeSerial(),
            "[QELO_STEPPER] ACTUATOR RETRACT axis=1 address=40 SENT target=-3200 errors=0x0\r\n");
  EXPECT_EQ(actuatorCommandedSpeed[0], -3200);

  clearBus();
  EXPECT_TRUE(actuatorStop(1));
  // Stop goes out as forward with speed zero and, unlike extend and retract, without an 83 in
  // front.
  EXPECT_EQ(traffic(40), concat({"85 00 00"}, kDiagnosticReads));
  EXPECT_EQ(takeSerial(),
            "[QELO_STEPPER] ACTUATOR STOP axis=1 address=40 SENT target=0 errors=0x0\r\n");
  EXPECT_EQ(actuatorCommandedSpeed[0], 0);
}

TEST_F(ActuatorTest, SpeedsAreLimitedAndSplitIntoLowFiveAndNextSevenBits) {
  start();
  // The magnitude is limited to 3200, then sent as its low five bits and the next seven. 3200 is
  // 100 x 32 + 0, giving 00 64; 100 is 3 x 32 + 4, giving 04 03. The sign picks 85 or 86. -32768
  // has no positive int16_t counterpart, so it checks that the limit copes with that end of the
  // range.
  const struct {
    int16_t speed;
    const char* bytes;
  } cases[] = {
      {3200, "85 00 64"}, {5000, "85 00 64"},  {100, "85 04 03"},    {0, "85 00 00"},
      {-1, "86 01 00"},   {-5000, "86 00 64"}, {-32768, "86 00 64"},
  };
  for (const auto& c : cases) {
    clearBus();
    EXPECT_TRUE(smcSetMotorSpeed(4, c.speed));
    EXPECT_EQ(traffic(43), (Strings{c.bytes})) << c.speed;
  }
  EXPECT_EQ(takeSerial(), "");
}

TEST_F(ActuatorTest, InvalidOrOfflineActuatorsAreLeftAlone) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  // The array counts from 0, so this takes away axis 3; 0, 5 and 255 in the loop are out of range
  // instead.
  cfg.actuator[2].present = false;
  start(cfg);
  uint16_t value = 0;
  for (uint8_t a : {0, 3, 5, 255}) {
    EXPECT_FALSE(actuatorExtend(a)) << int(a);
    EXPECT_FALSE(actuatorRetract(a));
    EXPECT_FALSE(actuatorStop(a));
    EXPECT_FALSE(smcWriteCommand(a, 0x83));
    EXPECT_FALSE(smcSetMotorSpeed(a, 100));
    EXPECT_FALSE(smcReadVariable(a, 0, value));
  }
  printActuatorDiagnostic(9, "EXTEND", true);
  // start() cleared the counters, so zero means the refusals came without even a probe on the bus.
  EXPECT_EQ(host::i2cTotalTraffic().transactions, 0u);
  EXPECT_EQ(takeSerial(), "");
}

TEST_F(ActuatorTest, BusFailuresShowInTheDiagnosticAndKeepTheCommandedSpeed) {
  start();
  sim::SmcDevice* smc = sim::machine().actuator(2);
  ASSERT_TRUE(actuatorExtend(2));
  takeSerial();

  // Exit-safe-start still gets through and the speed write is refused, so the diagnostic runs and
  // reads back the old target.
  smc->setRefuseCommand(0x86);
  clearBus();
  EXPECT_FALSE(actuatorRetract(2));
  EXPECT_EQ(
      takeSerial(),
      "[QELO_STEPPER] ACTUATOR RETRACT axis=2 address=41 I2C_FAILED target=3200 errors=0x0\r\n");
  EXPECT_EQ(actuatorCommandedSpeed[1], 3200) << "the keep-alive goes on with the old speed";

  smc->setRefuseCommand(0x83);
  clearBus();
  EXPECT_FALSE(actuatorRetract(2));
  EXPECT_EQ(traffic(41), (Strings{"83"})) << "a refused exit-safe-start ends it";
  EXPECT_EQ(takeSerial(), "");

  smc->setRefuseCommand(0);
  // Failed reads spoil the printed values but not the result: the stop itself was acknowledged.
  smc->setReadsFail(true);
  EXPECT_TRUE(actuatorStop(2));
  EXPECT_EQ(takeSerial(),
            "[QELO_STEPPER] ACTUATOR STOP axis=2 address=41 SENT target=READ_FAILED "
            "errors=0xREAD_FAILED\r\n");

  smc->setReadsFail(false);
  smc->setFaults((1u << 7) | (1u << 5));  // over temperature, low VIN
  // True means the bytes were acknowledged, not that the rod moves.
  EXPECT_TRUE(actuatorExtend(2));
  EXPECT_EQ(smc->speed(), 0) << "the controller holds it";
  EXPECT_EQ(takeSerial(),
            "[QELO_STEPPER] ACTUATOR EXTEND axis=2 address=41 SENT target=3200 errors=0xA1\r\n");
}

TEST_F(ActuatorTest, AMovingActuatorGetsItsSpeedAgainEvery100ms) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.actuator[1].commandTimeoutMs = 250;
  start(cfg);
  ASSERT_TRUE(actuatorRetract(2));
  sim::machine().actuator(2)->setRod(1.0);
  clearBus();
  runFor(1000);
  const Strings sends = commands(41, 0x86);
  // 1000 ms at one send per 100 ms is 10, give or take one for where the window starts.
  EXPECT_GE(sends.size(), 9u);
  EXPECT_LE(sends.size(), 11u);
  EXPECT_EQ(sends.front(), "86 00 64");
  EXPECT_EQ(traffic(41).size(), sends.size()) << "nothing else, no diagnostic";
  // A quarter of the stroke in 1000 ms. Had the controller timed out after 250 ms, the rod would
  // still be near 0.94.
  EXPECT_NEAR(sim::machine().actuator(2)->rod(), 0.75, 0.01)
      << "kept alive past its 250 ms timeout";

  ASSERT_TRUE(actuatorStop(2));
  clearBus();
  runFor(1000);
  EXPECT_TRUE(traffic(41).empty()) << "a stopped actuator is left alone";
  EXPECT_TRUE(traffic(40).empty());
}

}  // namespace
