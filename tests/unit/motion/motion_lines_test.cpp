// JSON motion command lines, i2cSendLine.
#include <gtest/gtest.h>

#include "motion_fixture.h"

namespace {

using mtest::MotionTest;
using Strings = std::vector<std::string>;

class MotionLinesTest : public MotionTest {
 protected:
  // The last write the line caused on the bus at `address`, "" when none.
  std::string lastWrite(uint8_t address) const {
    // Later writes replace earlier ones, so for an operation of several writes this shows how it
    // ended. Refused writes count too, and an empty probe gives "" just as no write does.
    std::string last;
    for (const host::I2cTransaction& t : host::i2cLog()) {
      if (t.address == address && !t.read) last = mtest::hexBytes(t.bytes);
    }
    return last;
  }
};

const char* const kUnsupportedStepper = "[QELO_STEPPER] Unsupported stepper command: ";

TEST_F(MotionLinesTest, LinesSelectTheOperationAndItsArgument) {
  start();
  // Values travel as 32-bit little-endian: 500 is 0x01F4, sent as F4 01 00 00, and -20 is sent as
  // EC FF FF FF. Speeds are scaled by 10000, so 7 becomes 70000, or 0x11170, sent as 70 11 01 00.
  // No scan runs between rows, so the axis stays at 0: repeated jogs give the same target, and the
  // move by -30 counts from the position 0 and not from the target 100 set just before. setAccel
  // shows its final write, the deceleration limit E9, and energize ends with the exit-safe-start
  // 83.
  const struct {
    const char* line;
    bool result;
    uint8_t address;
    const char* lastWrite;  // on `address`
    const char* console;
  } cases[] = {
      // jog: the value's magnitude, 500 when it is 0 or missing
      {R"({"id":"stepper","cmd":"jog+","axis":3})", true, 34, "E0 F4 01 00 00", ""},
      {R"({"id":"stepper","cmd":"jog+","axis":3,"value":0})", true, 34, "E0 F4 01 00 00", ""},
      {R"({"id":"stepper","cmd":"jog+","axis":3,"value":-20})", true, 34, "E0 14 00 00 00", ""},
      {R"({"id":"stepper","cmd":"jog-","axis":3,"value":20})", true, 34, "E0 EC FF FF FF", ""},
      {R"({"id":"stepper","cmd":"jog-","axis":3})", true, 34, "E0 0C FE FF FF", ""},
      // values that are not 32-bit integers count as missing
      {R"({"id":"stepper","cmd":"jog+","axis":3,"value":2.5})", true, 34, "E0 F4 01 00 00", ""},
      {R"({"id":"stepper","cmd":"jog+","axis":3,"value":3000000000})", true, 34, "E0 F4 01 00 00",
       ""},
      {R"({"id":"stepper","cmd":"jog+","axis":3,"value":"40"})", true, 34, "E0 F4 01 00 00", ""},
      // speed and acceleration: negative values become 0
      {R"({"id":"stepper","cmd":"setSpeed","axis":3,"value":-5})", true, 34, "E6 00 00 00 00", ""},
      {R"({"id":"stepper","cmd":"setSpeed","axis":3,"value":7})", true, 34, "E6 70 11 01 00", ""},
      {R"({"id":"stepper","cmd":"setAccel","axis":3,"value":-1})", true, 34, "E9 00 00 00 00", ""},
      // zero ignores "value"
      {R"({"id":"stepper","cmd":"zero","axis":3,"value":1234})", true, 34, "EC 00 00 00 00",
       "[QELO_STEPPER] ZERO axis=3 position=0\r\n"},
      {R"({"id":"stepper","cmd":"moveTo","axis":3,"value":100})", true, 34, "E0 64 00 00 00",
       "[QELO_STEPPER] moveTo axis=3 current=0 target=100\r\n"},
      {R"({"id":"stepper","cmd":"move","axis":3,"value":-30})", true, 34, "E0 E2 FF FF FF", ""},
      // the axis keeps its low 8 bits
      {R"({"id":"stepper","cmd":"stop","axis":259})", true, 34, "89", ""},
      {R"({"id":"stepper","cmd":"estop","axis":3})", true, 34, "8F", ""},
      {R"({"id":"stepper","cmd":"home+","axis":3})", true, 34, "97 01",
       "[QELO_STEPPER] HOME+ axis=3\r\n"},
      {R"({"id":"stepper","cmd":"home-","axis":3})", true, 34, "97 00",
       "[QELO_STEPPER] HOME- axis=3\r\n"},
      {R"({"id":"stepper","cmd":"deenergize","axis":3})", true, 34, "86", ""},
      {R"({"id":"stepper","cmd":"energize","axis":3})", true, 34, "83",
       "[QELO_STEPPER] ENERGIZE axis=3\r\n"},
      {R"({"id":"stepper","cmd":"exitSafeStart","axis":3})", true, 34, "83", ""},
      {R"({"id":"stepper","cmd":"clearError","axis":3})", true, 34, "8A", ""},
      {R"({"id":"stepper","cmd":"clearDriverError","axis":3})", true, 34, "8A", ""},
      // refusals
      {R"({"id":"stepper","cmd":"MoveTo","axis":3,"value":5})", false, 34, "",
       "[QELO_STEPPER] Unsupported stepper command: MoveTo\r\n"},
      {R"({"id":"stepper","axis":3})", false, 34, "",
       "[QELO_STEPPER] Unsupported stepper command: \r\n"},
      {R"({"id":"stepper","cmd":"moveTo","axis":9,"value":100})", false, 34, "", ""},
      {R"({"id":"stepper","cmd":"moveTo","axis":"3","value":100})", false, 34, "", ""},
      {R"({"id":"valve","cmd":"moveTo","axis":3,"value":100})", false, 34, "", ""},
      {R"({"cmd":"moveTo","axis":3,"value":100})", false, 34, "", ""},
      {R"([{"id":"stepper"}])", false, 34, "", ""},
      {R"({"id":"actuator","cmd":"estop","axis":1})", false, 40, "",
       "[QELO_STEPPER] Unsupported actuator command: estop\r\n"},
      {R"({"id":"actuator","cmd":"extend","axis":5})", false, 40, "", ""},
      {"hello", false, 34, "", "[QELO_STEPPER] JSON parse failed: hello\r\n"},
      {R"({"id":"stepper","cmd":"stop","axis":3)", false, 34, "",
       "[QELO_STEPPER] JSON parse failed: {\"id\":\"stepper\",\"cmd\":\"stop\",\"axis\":3\r\n"},
      {"", false, 34, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this a refused line, which expects "", would be given the write of the row before
    // it.
    clearBus();
    EXPECT_EQ(i2cSendLine(c.line), c.result);
    EXPECT_EQ(lastWrite(c.address), c.lastWrite);
    EXPECT_EQ(takeSerial(), c.console);
  }
  // A null line is refused as quietly as an empty one, whereas text that does not parse is echoed
  // on the console.
  EXPECT_FALSE(i2cSendLine(nullptr));
  EXPECT_EQ(takeSerial(), "");
}

TEST_F(MotionLinesTest, ActuatorLinesRunTheActuatorLayer) {
  start();
  EXPECT_TRUE(i2cSendLine(R"({"id":"actuator","cmd":"extend","axis":1})"));
  EXPECT_EQ(commands(40, 0x85), (Strings{"85 00 64"}));
  // The value is ignored: the retract still goes out at full speed, 3200, as 00 64.
  EXPECT_TRUE(i2cSendLine(R"({"id":"actuator","cmd":"retract","axis":1,"value":7})"));
  EXPECT_EQ(commands(40, 0x86), (Strings{"86 00 64"}));
  EXPECT_TRUE(i2cSendLine(R"({"id":"actuator","cmd":"stop","axis":1})"));
  // The bus is not cleared between these lines, and stop uses the forward command with speed zero,
  // so the extend from the first line is listed here as well.
  EXPECT_EQ(commands(40, 0x85), (Strings{"85 00 64", "85 00 00"}));
  const std::string out = takeSerial();
  // One diagnostic line for each of the three commands.
  EXPECT_EQ(mtest::countOf(out, "[QELO_STEPPER] ACTUATOR "), 3) << out;
}

TEST_F(MotionLinesTest, OfflineTargetsGiveFalseQuietly) {
  sim::MotionMachineConfig cfg = sim::defaultMotionMachineConfig();
  // Both arrays count from 0: these are stepper axis 4 and actuator axis 2, the ones addressed
  // below.
  cfg.tic[3].present = false;
  cfg.actuator[1].present = false;
  start(cfg);
  EXPECT_FALSE(i2cSendLine(R"({"id":"stepper","cmd":"moveTo","axis":4,"value":100})"));
  EXPECT_FALSE(i2cSendLine(R"({"id":"actuator","cmd":"extend","axis":2})"));
  // The lines are turned down from what start-up learnt about the axes; nothing is sent to find
  // out again.
  EXPECT_EQ(host::i2cTotalTraffic().transactions, 0u);
  EXPECT_EQ(takeSerial(), "");
  // The command name is judged before the axis, so a typing mistake is reported even for an axis
  // that is offline, while a known command to the same axis fails without a word.
  EXPECT_FALSE(i2cSendLine(R"({"id":"stepper","cmd":"wiggle","axis":4})"));
  EXPECT_EQ(takeSerial(), std::string(kUnsupportedStepper) + "wiggle\r\n")
      << "an unknown command is reported whether or not the axis is there";
}

}  // namespace
