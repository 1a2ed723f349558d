// The scan cycle's command path: lines from the intake reach the dispatcher whole.
#include <gtest/gtest.h>

#include <string>

#include "core/process_image.h"
#include "support/harness.h"

namespace {

class ScanCycleTest : public qtest::FirmwareTest {};

// A command line of the longest length the serial port takes (255 characters) is applied; the
// scan cycle's own copy of the line must not cut its closing brace.
TEST_F(ScanCycleTest, ALineOfTheLongestLengthIsAppliedWhole) {
  powerUp();
  takeSerial();
  const std::string head = "{\"Pressure1_SETPOINT\":";
  const std::string tail = "7}";
  const std::string line = head + std::string(255 - head.size() - tail.size(), ' ') + tail;
  ASSERT_EQ(line.size(), 255u);
  send(line + "\n");
  scan(3);
  EXPECT_EQ(Pressure_SETPOINT[0], 7.0);
  EXPECT_EQ(takeSerial().find("JSON_ERROR"), std::string::npos);
}

}  // namespace
