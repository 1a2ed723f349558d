// millis() and the sensor-pass timing across the 32-bit wrap-around.
#include <gtest/gtest.h>

#include <Arduino.h>

#include "core/sensor_pass.h"
#include "platform/host/clock.h"
#include "support/harness.h"

namespace {

TEST(Millis, WrapsAtTwoToTheThirtySecond) {
  host::setClockMode(host::ClockMode::Virtual);
  host::setMillis(0xFFFFFFFFu - 5);
  EXPECT_EQ(millis(), 0xFFFFFFFFu - 5);
  delay(10);
  EXPECT_EQ(millis(), 4u);
}

TEST(SensorPass, DueOnUnsignedDifference) {
  struct Case {
    uint32_t last, now;
    int period;
    bool due;
  } cases[] = {
      {0, 99, 100, false},
      {0, 100, 100, true},
      {1000, 1099, 100, false},
      {0xFFFFFFF0u, 0xFFFFFFFFu, 100, false},
      {0xFFFFFFF0u, 0x00000053u, 100, false},  // 99 ms across the wrap
      {0xFFFFFFF0u, 0x00000054u, 100, true},   // 100 ms across the wrap
      {500, 500, 0, true},
  };
  for (const Case& c : cases) {
    uint32_t last = c.last;
    EXPECT_EQ(sensorPassDue(c.now, &last, c.period), c.due) << c.last << " -> " << c.now;
    EXPECT_EQ(last, c.due ? c.now : c.last);
  }
}

// Passes keep coming every period while the controller clock runs through the wrap.
TEST(SensorPass, KeepsItsPaceThroughTheWrap) {
  host::setClockMode(host::ClockMode::Virtual);
  host::setMillis(0xFFFFFFFFu - 1000);
  uint32_t last = millis();
  int passes = 0;
  for (int ms = 0; ms < 3000; ms += 10) {
    delay(10);
    if (sensorPassDue(millis(), &last, 100)) ++passes;
  }
  EXPECT_EQ(passes, 30);
}

}  // namespace
