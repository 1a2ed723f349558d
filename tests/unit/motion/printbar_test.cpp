// Print-bar sequences and actuator 1's limit input, on the virtual clock with the
// simulated axes really moving.
#include <gtest/gtest.h>

#include <utility>

#include "core/process_image.h"
#include "motion_fixture.h"
#include "platform/host/serial.h"

namespace {

using mtest::countOf;
using mtest::MotionTest;
using Strings = std::vector<std::string>;
using Move = std::pair<int, int32_t>;  // axis, target

class PrintbarTest : public MotionTest {
 protected:
  // Target positions sent to the lift (axis 1) and tray (axis 2), in order.
  std::vector<Move> moves() const {
    std::vector<Move> out;
    for (const host::I2cTransaction& t : host::i2cLog()) {
      // E0 is the set-target-position command: one command byte and four value bytes. Speed limits
      // and other writes are passed over.
      if (t.read || t.bytes.size() != 5 || t.bytes[0] != 0xE0) continue;
      if (t.address != 32 && t.address != 33) continue;
      // The top byte is widened to unsigned before the shift by 24, which would overflow an int
      // from 0x80 up; the cast below then restores negative targets.
      const uint32_t v =
          t.bytes[1] | (t.bytes[2] << 8) | (t.bytes[3] << 16) | (uint32_t{t.bytes[4]} << 24);
      out.emplace_back(t.address - 31, static_cast<int32_t>(v));
    }
    return out;
  }
  // These ask the simulated drivers directly, so looking at a position adds nothing to the bus
  // log.
  int32_t lift() const { return sim::machine().tic(1)->currentPosition(); }
  int32_t tray() const { return sim::machine().tic(2)->currentPosition(); }
};

TEST_F(PrintbarTest, EveryScanSetsTheLiftAndTraySpeedsOnly) {
  start();
  // Set before the scan so that the scan has something to overwrite: 9000 must be gone and 2000
  // back afterwards.
  stepperSetSpeed(1, 9000);
  scan();
  EXPECT_EQ(traffic(32)[0], "8C");
  // The driver's speed unit is a ten-thousandth of a step per second: 2000 x 10000.
  EXPECT_EQ(lastValue(32, 0xE6), 20000000) << "2000 steps/s";
  EXPECT_EQ(lastValue(32, 0xEA), 50000);
  EXPECT_EQ(lastValue(33, 0xE6), 20000000);
  EXPECT_EQ(lastValue(33, 0xE9), 50000);
  // -1 is lastValue()'s answer for no such write: axis 3 gets no speed from the scan.
  EXPECT_EQ(lastValue(34, 0xE6), -1);
  EXPECT_EQ(axisState[0].maxSpeedLegacy, 2000u) << "a host's speed lasts one scan";
}

TEST_F(PrintbarTest, SpitMovesTheTrayOnlyOnceTheLiftReadsExactlyItsSetpoint) {
  start();
  spitCommand = true;
  scan();
  EXPECT_EQ(moves(), (std::vector<Move>{{1, 13500}}));
  EXPECT_EQ(spitStep, STEP_WAIT_LIFT_SPIT);

  // Counted across both loops, so a sequence that hangs ends in a failed check and not in an
  // endless test.
  int scans = 0;
  while (spitStep == STEP_WAIT_LIFT_SPIT && scans++ < 3000) {
    // Sampled before the scan, because that is the position the scan acts on; the axis may have
    // moved by the time it returns.
    const int32_t before = lift();
    scan();
    if (spitStep == STEP_WAIT_LIFT_SPIT) {
      EXPECT_NE(before, 13500);
    } else {
      EXPECT_EQ(before, 13500) << "advanced on the scan that read the setpoint";
    }
  }
  ASSERT_EQ(spitStep, STEP_WAIT_TRAY_SPIT);
  EXPECT_EQ(moves(), (std::vector<Move>{{1, 13500}, {2, 14500}}));

  while (spitCommand && scans++ < 6000) {
    const int32_t before = tray();
    scan();
    if (spitCommand) {
      EXPECT_NE(before, 14500);
    } else {
      EXPECT_EQ(before, 14500);
    }
  }
  EXPECT_FALSE(spitCommand);
  EXPECT_EQ(spitStep, STEP_START);
  EXPECT_EQ(lift(), 13500);
  EXPECT_EQ(tray(), 14500);
  const size_t count = moves().size();
  scan(20);
  EXPECT_EQ(moves().size(), count) << "a finished sequence stays idle";
}

TEST_F(PrintbarTest, PrintWithTheTrayHomeLowersTheLiftOnTheSecondScan) {
  start();
  printCommand = true;
  scan();
  // The tray is already at 0 but is sent there all the same; the next scan finds it home and
  // lowers the lift.
  EXPECT_EQ(moves(), (std::vector<Move>{{2, 0}}));
  scan();
  EXPECT_EQ(moves(), (std::vector<Move>{{2, 0}, {1, 27650}}));
  EXPECT_EQ(printStep, STEP_WAIT_LIFT_DOWN);
  EXPECT_TRUE(runUntil([] { return !printCommand; }, 30000));
  EXPECT_EQ(lift(), 27650);
  EXPECT_EQ(printStep, STEP_START);
}

TEST_F(PrintbarTest, WipeRunsItsFourMovesInOrderToCompletion) {
  start();
  // Differs from the 13500 of the first lift move, so the two can be told apart in the list.
  LiftWipe_SETPOINT = 16000;
  wipeCommand = true;
  EXPECT_TRUE(runUntil([] { return !wipeCommand; }, 60000));
  EXPECT_EQ(moves(), (std::vector<Move>{{1, 13500}, {2, 14500}, {1, 16000}, {2, 0}}));
  EXPECT_EQ(lift(), 16000);
  EXPECT_EQ(tray(), 0);
  EXPECT_EQ(wipeStep, STEP_START);
}

TEST_F(PrintbarTest, OneSequenceAdvancesPerScanWithSpitFirstAndStrayStepsRestart) {
  start();
  spitCommand = printCommand = wipeCommand = true;
  scan();
  EXPECT_EQ(spitStep, STEP_WAIT_LIFT_SPIT);
  EXPECT_EQ(printStep, STEP_START);
  EXPECT_EQ(wipeStep, STEP_START);

  spitCommand = false;
  // Not a step that printing waits in: the scan is spent on going back to the start, sends no move
  // and leaves the command set.
  printStep = STEP_DONE;
  const size_t count = moves().size();
  scan();
  EXPECT_EQ(printStep, STEP_START);
  EXPECT_TRUE(printCommand);
  EXPECT_EQ(moves().size(), count);
  wipeStep = STEP_WAIT_LIFT_DOWN;
  // Called directly, since the print command is still set and could take the scan's turn.
  EXPECT_FALSE(Do_Wipe());
  EXPECT_EQ(wipeStep, STEP_START);
  spitStep = static_cast<MotionStep>(42);
  EXPECT_FALSE(Do_Spit());
  EXPECT_EQ(spitStep, STEP_START);
}

TEST_F(PrintbarTest, WithTheLiftOfflineTheSpitWaitsForever) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.tic[0].present = false;
  start(cfg);
  spitCommand = true;
  runFor(5000);
  EXPECT_TRUE(spitCommand);
  // The step moves on although no target could be sent; leaving it needs the lift to read its
  // setpoint, which an absent driver never does.
  EXPECT_EQ(spitStep, STEP_WAIT_LIFT_SPIT);
  EXPECT_TRUE(moves().empty());
}

TEST_F(PrintbarTest, RxInputReversesActuatorOneOnceAndStopsItOnceWhenReleased) {
  start();
  ASSERT_TRUE(actuatorExtend(1));
  takeSerial();
  clearBus();
  EXPECT_TRUE(runUntil([] { return rxRecoveryActive; }, 6000));
  std::string out = takeSerial();
  EXPECT_EQ(countOf(out, "RX triggered: actuator reversing\r\n"), 1);
  EXPECT_EQ(countOf(out, "RX cleared"), 0);
  EXPECT_EQ(commands(40, 0x86), (Strings{"86 00 64"}));
  EXPECT_EQ(actuatorCommandedSpeed[0], -3200);
  // Stop, then retract: exit safe start and full speed back.
  const Strings writes = [&] {
    // Keeps stops, exit-safe-starts and reverse speeds. The diagnostic reads and the 85 00 64
    // repeats that keep the extending actuator alive are dropped, as their number depends on
    // timing.
    Strings w;
    for (const std::string& t : traffic(40)) {
      if (t.rfind("85 00 00", 0) == 0 || t == "83" || t.rfind("86", 0) == 0) w.push_back(t);
    }
    return w;
  }();
  EXPECT_EQ(writes, (Strings{"85 00 00", "83", "86 00 64"}));

  EXPECT_TRUE(runUntil([] { return !rxRecoveryActive; }, 2000));
  out = takeSerial();
  EXPECT_EQ(countOf(out, "RX cleared: actuator stopped\r\n"), 1);
  EXPECT_EQ(countOf(out, "RX triggered"), 0);
  EXPECT_EQ(actuatorCommandedSpeed[0], 0);
  EXPECT_LT(sim::machine().actuator(1)->rod(), 1.0);
  runFor(2000);
  EXPECT_EQ(takeSerial(), "") << "nothing more while the input stays high";
}

// An extend read in the scan whose limit pass starts the reversal (the rod still in its end
// zone, the input still low) drives it out again; the input then never goes high. While the
// reversal is active and the input low, such an outward drive is stopped and the retract given
// again, with no further console line: the rod leaves its end and the reversal clears as usual.
TEST_F(PrintbarTest, AnExtendDuringTheReversalIsTakenBackWhileTheInputIsLow) {
  start();
  ASSERT_TRUE(actuatorExtend(1));
  ASSERT_TRUE(runUntil([] { return sim::machine().actuator(1)->atExtendedEnd(); }, 6000));
  ASSERT_FALSE(rxRecoveryActive);
  takeSerial();
  send("{\"id\":\"actuator\",\"cmd\":\"extend\",\"axis\":1}\n");
  scan();
  ASSERT_TRUE(rxRecoveryActive);
  ASSERT_EQ(actuatorCommandedSpeed[0], 3200) << "the line, read after the limit pass, extends";
  scan();
  EXPECT_EQ(actuatorCommandedSpeed[0], -3200) << "the retract given again";
  EXPECT_TRUE(rxRecoveryActive);
  EXPECT_TRUE(runUntil([] { return !rxRecoveryActive; }, 2000));
  const std::string out = takeSerial();
  EXPECT_EQ(countOf(out, "RX triggered: actuator reversing\r\n"), 1);
  EXPECT_EQ(countOf(out, "RX cleared: actuator stopped\r\n"), 1);
  EXPECT_EQ(actuatorCommandedSpeed[0], 0);
  EXPECT_FALSE(sim::machine().actuator(1)->atExtendedEnd());
}

// While the input is low the reversal leaves a stop alone: only an outward drive is taken back.
TEST_F(PrintbarTest, AStopDuringTheReversalStands) {
  start();
  ASSERT_TRUE(actuatorExtend(1));
  ASSERT_TRUE(runUntil([] { return sim::machine().actuator(1)->atExtendedEnd(); }, 6000));
  send("{\"id\":\"actuator\",\"cmd\":\"stop\",\"axis\":1}\n");
  scan();
  ASSERT_TRUE(rxRecoveryActive);
  scan(5);
  EXPECT_EQ(actuatorCommandedSpeed[0], 0);
  EXPECT_TRUE(rxRecoveryActive);
}

// A port that reports no host but keeps what is written to it: shows which lines are written
// without asking whether the port is open.
class ClosedButRecording : public host::SerialBackend {
 public:
  bool isOpen() override { return false; }
  int available() override { return 0; }
  int readByte() override { return -1; }
  void writeBytes(const uint8_t* data, size_t size) override {
    written.append(reinterpret_cast<const char*>(data), size);
  }
  std::string written;
};

TEST_F(PrintbarTest, RxLinesAreWrittenWithoutAskingWhetherTheHostIsThere) {
  auto port = std::make_shared<ClosedButRecording>();
  // Goes in before start(), so start-up output lands in it too. The test keeps its own share of
  // the port to read the text afterwards.
  host::setSerialBackend(port);
  start();
  ASSERT_TRUE(actuatorExtend(1));
  EXPECT_TRUE(runUntil([] { return rxRecoveryActive; }, 6000));
  EXPECT_TRUE(runUntil([] { return !rxRecoveryActive; }, 2000));
  // Start-up's own lines come first; the limit-input lines follow them.
  const std::string rxLines =
      "RX triggered: actuator reversing\r\nRX cleared: actuator stopped\r\n";
  // Guards the subtraction below: with less text the unsigned difference would wrap round and
  // substr would throw.
  ASSERT_GE(port->written.size(), rxLines.size());
  EXPECT_EQ(port->written.substr(port->written.size() - rxLines.size()), rxLines);
}

TEST_F(PrintbarTest, WithAxisOneOfflineTheLimitInputIsIgnored) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  cfg.tic[0].present = false;
  start(cfg);
  // Set by hand to stand for a recovery under way when axis 1 is absent: one scan drops it without
  // a stop command or a console line.
  rxRecoveryActive = true;
  scan();
  EXPECT_FALSE(rxRecoveryActive);
  EXPECT_TRUE(traffic(40).empty());
  EXPECT_EQ(takeSerial(), "");
}

}  // namespace
