// Motion at start-up: the probe lines and the initial speed and acceleration lines.
#include <gtest/gtest.h>

#include "motion_fixture.h"
#include "support/subprocess.h"

namespace {

using mtest::MotionTest;
using Strings = std::vector<std::string>;

// After the probe, an online driver is started and given the stored speed and acceleration.
const Strings kStartedDriver = {
    "8C", "8A", "85", "83", "8C", "E6 40 4B 4C 00", "EA 50 C3 00 00", "E9 50 C3 00 00", "85", "83"};
// One setSpeed and one setAccel line of 500 each.
const Strings kStartupLines = {"8C", "E6 40 4B 4C 00", "8C", "EA 50 C3 00 00", "E9 50 C3 00 00"};

// Takes `a` by value and appends to that copy, so the shared constants stay unchanged and calls
// can be nested to build a sequence in bus order.
Strings concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(MotionTest, StartUpWithAxesOneAndThreeSendsTheirLinesOnly) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  // Indexes count from 0 while axes count from 1: removing these leaves tic[0] and tic[2], which
  // are axes 1 and 3 at addresses 32 and 34.
  for (int i : {1, 3, 4, 5, 6, 7}) cfg.tic[i].present = false;
  cfg.actuator[0].present = false;
  cfg.actuator[3].present = false;
  // Fitting comes before power-up, so that the probes meet this machine and are recorded.
  install(cfg);
  powerUp();
  // Values are little-endian: 40 4B 4C 00 is 0x004C4B40 = 5000000, or 500 steps/s times 10000, and
  // 50 C3 00 00 is 50000, or 500 times 100. The whole log is compared, so an extra or reordered
  // transaction fails too.
  const Strings expected = concat(concat({"probe"}, kStartedDriver), kStartupLines);
  EXPECT_EQ(traffic(32), expected);
  EXPECT_EQ(traffic(34), expected);
  // One unanswered probe is the entire traffic: the start-up speed and acceleration lines must
  // send nothing to an offline axis.
  for (uint8_t absent : {33, 35, 36, 37, 38, 39, 40, 43}) {
    EXPECT_EQ(traffic(absent), (Strings{"probe NACK"})) << int(absent);
  }
  // An actuator controller that answers is only taken out of safe start; no speed is sent to it.
  EXPECT_EQ(traffic(41), (Strings{"probe", "83"}));
  EXPECT_EQ(traffic(42), (Strings{"probe", "83"}));

  const std::string out = takeSerial();
  // Searched for as one block, so other output may surround these lines but none may come between
  // them.
  const std::string probeLines =
      "[QELO_STEPPER] Pololu Tic I2C stepper layer starting\r\n"
      "[QELO_STEPPER] Axis 1 Tic I2C address 32 ONLINE\r\n"
      "[QELO_STEPPER] Axis 2 Tic I2C address 33 NOT FOUND\r\n"
      "[QELO_STEPPER] Axis 3 Tic I2C address 34 ONLINE\r\n"
      "[QELO_STEPPER] Axis 4 Tic I2C address 35 NOT FOUND\r\n"
      "[QELO_STEPPER] Axis 5 Tic I2C address 36 NOT FOUND\r\n"
      "[QELO_STEPPER] Axis 6 Tic I2C address 37 NOT FOUND\r\n"
      "[QELO_STEPPER] Axis 7 Tic I2C address 38 NOT FOUND\r\n"
      "[QELO_STEPPER] Axis 8 Tic I2C address 39 NOT FOUND\r\n"
      "[QELO_STEPPER] Pololu SMC G2 I2C actuator layer starting\r\n"
      "[QELO_STEPPER] Actuator 1 SMC G2 I2C address 40 NOT FOUND\r\n"
      "[QELO_STEPPER] Actuator 2 SMC G2 I2C address 41 ONLINE\r\n"
      "[QELO_STEPPER] Actuator 3 SMC G2 I2C address 42 ONLINE\r\n"
      "[QELO_STEPPER] Actuator 4 SMC G2 I2C address 43 NOT FOUND\r\n";
  EXPECT_NE(out.find(probeLines), std::string::npos) << out;
  EXPECT_TRUE(stepperIsAxisOnline(1));
  EXPECT_FALSE(stepperIsAxisOnline(2));
  EXPECT_TRUE(stepperIsAxisOnline(3));
}

// With every driver fitted, each of the eight axes is started at the power-up speed and
// acceleration of 500; axes 1 to 4 then get their start-up lines, axes 5 to 8 none.
TEST_F(MotionTest, EveryAxisStartsAtThePowerUpSpeedAndAcceleration) {
  install(sim::defaultMotionMachineConfig());
  powerUp();
  for (int axis = 1; axis <= 8; ++axis) {
    const Strings started = concat({"probe"}, kStartedDriver);
    EXPECT_EQ(traffic(static_cast<uint8_t>(31 + axis)),
              axis <= 4 ? concat(started, kStartupLines) : started)
        << "axis " << axis;
  }
}

// The second install fits the default machine, axis 5 included, and restarts the recording. Empty
// traffic at address 36 therefore means that no later scan probes the axis again.
TEST_F(MotionTest, ADriverThatAppearsAfterStartUpStaysOffline) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.tic[4].present = false;
  install(cfg);
  powerUp();
  install();  // fitted later
  runFor(1000);
  EXPECT_FALSE(stepperIsAxisOnline(5));
  EXPECT_TRUE(traffic(36).empty());
}

TEST(MotionTwin, StartUpPrintsTheProbeLinesOfTheFittedMachine) {
  qtest::Subprocess p;
  const std::string kv = qtest::makeTempDir("motion");
  ASSERT_TRUE(p.start(
      {QELO_SIM_PATH, "--clock", "virtual", "--speed", "0", "--run-for", "500", "--kv-dir", kv}));
  // This is the last probe line, so the axis lines checked below have already been printed once it
  // appears.
  ASSERT_TRUE(p.waitForOutput("Actuator 4 SMC G2 I2C address 43 ONLINE", 10000)) << p.out();
  EXPECT_EQ(p.wait(10000), 0) << p.err();
  for (int axis = 1; axis <= 8; ++axis) {
    const std::string line = "[QELO_STEPPER] Axis " + std::to_string(axis) + " Tic I2C address " +
                             std::to_string(31 + axis) + " ONLINE\r\n";
    EXPECT_NE(p.out().find(line), std::string::npos) << line;
  }
}

}  // namespace
