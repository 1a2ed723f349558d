// Input channels, the moving-average filter, the interval timer and linear scaling.
#include <gtest/gtest.h>

#include <vector>

#include "io/QELO_CLASSES.h"
#include "modules_fixture.h"
#include "platform/host/pins.h"

namespace qtest {
namespace {

// Checks how readings travel from pins and simulated modules to the input channels, along with the
// filter, timer and scaling helpers. The helper tests build their object alone, and the timer
// tests move a virtual clock by hand. The InputsTest cases bind the module objects first, because
// the channels reach the expansion modules through them, then set an input on the simulated side
// and read it back through a channel. Binding ends by clearing the bus counters, so the counts
// compared here come from the test's own calls.
class InputsTest : public ModulesTest {
 protected:
  void SetUp() override {
    ModulesTest::SetUp();
    bindModules();
  }
};

TEST(MovingAverage, AFreshFilterAveragesWithTheEmptySlots) {
  movingAverageObject f;
  EXPECT_EQ(f.numReadings, 1);
  EXPECT_EQ(f.MaxReadings, 490);
  f.setNumReadings(5);
  std::vector<float> got;
  // Empty slots count as zero and the divisor is the full length from the start: 100 / 5 = 20,
  // then 200 / 5 = 40, until five readings fill the window.
  for (int i = 0; i < 5; ++i) got.push_back(f.getMovingAverage(100));
  EXPECT_EQ(got, (std::vector<float>{20, 40, 60, 80, 100}));
  EXPECT_FLOAT_EQ(f.getMovingAverage(0), 80);  // the oldest reading leaves the window
}

TEST(MovingAverage, WithOneReadingEachResultIsTheReading) {
  movingAverageObject f;
  for (float r : {3.5f, 1000.0f, 0.0f, 65535.0f}) EXPECT_EQ(f.getMovingAverage(r), r);
}

TEST(MovingAverage, LengthIsHeldBetweenOneAndTheLargestWindow) {
  movingAverageObject f;
  struct Case {
    int n, expect;
  };
  for (Case c : {Case{0, 1}, Case{-7, 1}, Case{1, 1}, Case{489, 489}, Case{490, 490},
                 Case{491, 490}, Case{1000, 490}}) {
    f.setNumReadings(c.n);
    EXPECT_EQ(f.numReadings, c.expect) << c.n;
  }
}

TEST(MovingAverage, ShorteningARunningWindowKeepsTheMeanOfTheSlotsInUse) {
  movingAverageObject f;
  f.setNumReadings(5);
  for (float r : {10.0f, 20.0f, 30.0f, 40.0f}) f.getMovingAverage(r);
  f.setNumReadings(2);  // slots 10 and 20 stay, 30 and 40 leave
  // After the cut the next reading lands in the first slot and replaces 10, so 20 is the other
  // half of the mean; 60 then replaces 20.
  EXPECT_FLOAT_EQ(f.getMovingAverage(50), (50 + 20) / 2.0f);
  EXPECT_FLOAT_EQ(f.getMovingAverage(60), (50 + 60) / 2.0f);
  f.reset();
  // Reset empties the slots but keeps the length of two: (8 + 0) / 2 = 4.
  EXPECT_FLOAT_EQ(f.getMovingAverage(8), 4.0f);
}

TEST(MyTimerTest, ReadyWhenTheIntervalHasPassedAndUntilReset) {
  host::setClockMode(host::ClockMode::Virtual);
  MyTimer zero(0);
  EXPECT_TRUE(zero.isReady());
  MyTimer t(5000);
  host::advance(12345);
  t.reset();
  host::advance(4999);
  EXPECT_FALSE(t.isReady());
  EXPECT_EQ(t.countdown(), 1u);
  host::advance(1);
  EXPECT_TRUE(t.isReady());
  EXPECT_EQ(t.countdown(), 0u);
  host::advance(100000);
  EXPECT_TRUE(t.isReady());
  t.reset();
  EXPECT_FALSE(t.isReady());
}

TEST(MyTimerTest, RightAcrossTheRollOverOfMillis) {
  host::setClockMode(host::ClockMode::Virtual);
  // Starting 2000 ms below the largest 32-bit value, the clock shows 2998 after 4999 ms; unsigned
  // subtraction still gives 4999.
  host::setMillis(0xFFFFFFFFu - 2000);
  MyTimer t(5000);
  host::advance(4999);
  EXPECT_LT(millis(), 5000u);  // the clock has rolled over
  EXPECT_FALSE(t.isReady());
  host::advance(1);
  EXPECT_TRUE(t.isReady());
  // Still ready after a further 2^32 ms, when the 32-bit difference has come round again.
  host::advance(0x100000000ull - 100);
  // By now 2^32 + 4900 ms have passed, which a bare 32-bit difference sees as 4900, less than the
  // interval.
  EXPECT_TRUE(t.isReady());
  t.reset();
  EXPECT_FALSE(t.isReady());
  host::advance(5000);
  EXPECT_TRUE(t.isReady());
}

TEST(MyTimerTest, IntervalSetters) {
  host::setClockMode(host::ClockMode::Virtual);
  MyTimer t(10);
  host::advance(10);
  EXPECT_TRUE(t.isReady());
  t.setInterval_SECONDS(2);
  EXPECT_EQ(t.Interval, 2000u);
  // A longer interval withdraws a readiness that was already reported.
  EXPECT_FALSE(t.isReady());  // the start stays: 10 ms of 2000 have passed
  EXPECT_EQ(t.countdown(), 1990u);
  t.setInterval_MINUTES(3);
  EXPECT_EQ(t.Interval, 180000u);
  t.setInterval_HOURS(2);
  EXPECT_EQ(t.Interval, 7200000u);
  t.setInterval_MILLISECONDS(5);
  EXPECT_TRUE(t.isReady());
}

TEST(MyMap, LinearWithoutClamping) {
  EXPECT_FLOAT_EQ(myMap(5, 0, 10, 0, 100), 50.0f);
  EXPECT_FLOAT_EQ(myMap(15, 0, 10, 0, 100), 150.0f);
  // Worked out: (2 - 10) / (0 - 10) = 0.8 of the way from 0 to 100.
  EXPECT_FLOAT_EQ(myMap(2, 10, 0, 0, 100), 80.0f);  // reversed input range: falling line
  EXPECT_FLOAT_EQ(myMap(0.5, 0, 1, -50, 150), 50.0f);
}

TEST_F(InputsTest, ControllerAnalogInputIsAnInputPinReadIn10BitCounts) {
  host::resetPins();
  analogInput in;
  in.initHardware(6);
  EXPECT_EQ(host::pinModeOf(6), INPUT);
  in.setNumReadings(2);
  host::setAnalogInput(6, 700);
  EXPECT_FLOAT_EQ(in.read(), 350.0f);
  host::setAnalogInput(6, 300);
  EXPECT_FLOAT_EQ(in.read(), 500.0f);
}

TEST_F(InputsTest, AnalogModuleInputConfiguresItsChannelAndReadsCounts) {
  adcInput_ANALOG_EXP pressure;
  pressure.initHardware(1, 1);
  EXPECT_EQ(analog(1).channelFunction(1), OA_FN_VOLTAGE_ADC);
  analog(1).setInputCode(1, 30000);
  EXPECT_FLOAT_EQ(pressure.read(), 30000.0f);
  EXPECT_EQ(chain().counters(1).read, 1u);
  EXPECT_EQ(chain().counters(1).configure, 1u);
}

TEST_F(InputsTest, AbsentModuleReadsInvalidAndLeavesTheFilterAlone) {
  adcInput_ANALOG_EXP pressure;
  adcInput_DIGITAL_EXP heater;
  pressure.initHardware(0, 0);
  // Digital module 1 sits at chain position 3, behind the two analog modules and digital module 0.
  heater.initHardware(1, 0);
  pressure.setNumReadings(2);
  heater.setNumReadings(2);
  analog(0).setInputCode(0, 1000);
  digital(3).setInputCount(0, 2000);
  EXPECT_FLOAT_EQ(pressure.read(), 500.0f);
  EXPECT_FLOAT_EQ(heater.read(), 1000.0f);

  chain().remove(0);
  chain().remove(3);
  // Three absent reads are more than the window of two holds, so 999 would have pushed out both
  // slots if it went through the filter.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pressure.read(), 999.0f);
    EXPECT_EQ(heater.read(), 999.0f);
  }
  chain().restore(0);
  chain().restore(3);
  // The mean is (1000 + 1000) / 2; a 999 left in the window would give 999.5.
  EXPECT_FLOAT_EQ(pressure.read(), 1000.0f);  // continues from the last good reading
  EXPECT_FLOAT_EQ(heater.read(), 2000.0f);
}

TEST_F(InputsTest, DigitalModuleAnalogInputReadsTheRawCount) {
  adcInput_DIGITAL_EXP heater;
  heater.initHardware(1, 0);
  EXPECT_EQ(chain().counters(3).total(), 0u);  // no configuration sent
  digital(3).setInputVolts(0, 10.0);
  EXPECT_FLOAT_EQ(heater.read(), 5769.0f);
  EXPECT_EQ(chain().counters(3).read, 1u);
}

TEST_F(InputsTest, DigitalInputFetchesAllInputsOnEveryRead) {
  digitalInput_EXP up, down;
  up.initHardware(0, 6);
  down.initHardware(0, 10);
  digital(2).setInputLevel(6, true);
  EXPECT_EQ(up.read(), 1);
  EXPECT_EQ(down.read(), 0);
  // Two channels on one module cost two fetches, as neither reuses the other's result.
  EXPECT_EQ(chain().counters(2).inputFetch, 2u);
  up.invert = 1;
  down.invert = 1;
  EXPECT_EQ(up.read(), 0);
  EXPECT_EQ(down.read(), 1);
}

TEST_F(InputsTest, DigitalInputOfAnAbsentModuleIsInvalidWhetherInvertedOrNot) {
  digitalInput_EXP sw;
  sw.initHardware(1, 15);
  chain().remove(3);
  EXPECT_EQ(sw.read(), 999);
  sw.invert = 1;
  // Inversion must not touch the invalid mark: a logical not would turn 999 into 0, which looks
  // like a real level.
  EXPECT_EQ(sw.read(), 999);
  EXPECT_EQ(chain().counters(3).inputFetch, 0u);
  digitalInput_EXP unbound;
  unbound.initHardware(5, 0);
  // Index 5 is beyond the two digital modules and gives the same invalid mark as an absent one.
  EXPECT_EQ(unbound.read(), 999);
}

}  // namespace
}  // namespace qtest
