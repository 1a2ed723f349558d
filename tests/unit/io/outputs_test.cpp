// Output channels against the simulated modules.
#include <gtest/gtest.h>

#include "io/QELO_CLASSES.h"
#include "modules_fixture.h"
#include "platform/host/pins.h"

namespace qtest {
namespace {

class OutputsTest : public ModulesTest {
 protected:
  void SetUp() override {
    ModulesTest::SetUp();
    bindModules();
  }
};

TEST_F(OutputsTest, PwmOutputSendsOnlyChangedSpeeds) {
  pwmPump_EXP p;
  p.initHardware(0, 1);
  EXPECT_EQ(chain().counters(0).total(), 0u);  // binding sends nothing
  p.write(40);
  p.write(40);
  EXPECT_EQ(chain().counters(0).pwm, 1u);
  EXPECT_EQ(analog(0).pwmPeriodUs(1), 20000u);
  EXPECT_EQ(analog(0).pwmPulseUs(1), 4000u);
  EXPECT_EQ(p.state, 1);
  p.write(0);
  EXPECT_EQ(chain().counters(0).pwm, 2u);
  EXPECT_EQ(analog(0).pwmPeriodUs(1), 20000u);
  EXPECT_EQ(analog(0).pwmPulseUs(1), 0u);
  EXPECT_EQ(p.state, 0);
}

TEST_F(OutputsTest, PwmSpeedIsClampedAndThePulseKeptShorterThanThePeriod) {
  pwmPump_EXP spray;
  spray.initHardware(0, 0);
  spray.maxPulse = 10000;
  spray.period = 10000;
  struct Case {
    double speed, clamped;
    uint32_t pulse;
  };
  for (Case c : {Case{100, 100, 9999}, Case{250, 100, 9999}, Case{-5, 0, 0}, Case{40, 40, 4000},
                 Case{33.3, 33.3, 3330}}) {
    spray.write(c.speed);
    EXPECT_EQ(spray.speed, c.clamped) << c.speed;
    EXPECT_EQ(analog(0).pwmPeriodUs(0), 10000u) << c.speed;
    EXPECT_EQ(analog(0).pwmPulseUs(0), c.pulse) << c.speed;
  }
  // 250 after 100 is the same clamped speed: one command less.
  EXPECT_EQ(chain().counters(0).pwm, 4u);
}

TEST_F(OutputsTest, SolenoidPumpPulseAndPeriodFollowTheSpeed) {
  solenoidPump_EXP pump;
  pump.initHardware(1, 3);
  struct Case {
    double speed;
    uint32_t pulse, period;
    int state;
  };
  for (Case c : {Case{1, 4555, 14555, 1}, Case{50, 7250, 17250, 1}, Case{100, 10000, 20000, 1},
                 Case{0, 0, 10000, 0}, Case{0.001, 4500, 14500, 1}}) {
    pump.write(c.speed);
    EXPECT_EQ(analog(1).pwmPulseUs(3), c.pulse) << c.speed;
    EXPECT_EQ(analog(1).pwmPeriodUs(3), c.period) << c.speed;
    EXPECT_EQ(pump.state, c.state) << c.speed;
  }
  EXPECT_EQ(chain().counters(1).pwm, 5u);
  pump.write(0.001);
  EXPECT_EQ(chain().counters(1).pwm, 5u);
}

TEST_F(OutputsTest, PumpsWrittenWhileTheModuleIsAbsentRecordTheSpeed) {
  pwmPump_EXP spray;
  solenoidPump_EXP pump;
  spray.initHardware(0, 0);
  pump.initHardware(0, 2);
  chain().remove(0);
  spray.write(40);
  pump.write(60);
  EXPECT_EQ(spray.speed, 40);
  EXPECT_EQ(spray.pulse, 4000);
  EXPECT_EQ(pump.speed, 60);
  chain().restore(0);
  EXPECT_EQ(chain().counters(0).pwm, 0u);
  // The speeds never reached the module: the same speed goes out once it answers, then the
  // change test holds again.
  spray.write(40);
  pump.write(60);
  EXPECT_EQ(chain().counters(0).pwm, 2u);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 4000u);
  EXPECT_EQ(analog(0).pwmPulseUs(2), 7800u);  // 4500 + 5500 x 60 %
  spray.write(40);
  pump.write(60);
  EXPECT_EQ(chain().counters(0).pwm, 2u);
  spray.write(41);
  pump.write(61);
  EXPECT_EQ(chain().counters(0).pwm, 4u);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 4100u);
  EXPECT_EQ(analog(0).pwmPulseUs(2), 7855u);
}

// A module back from a drop-out still runs what it was last sent. Stopping the pumps while it
// was away must stop them once it answers, though the recorded speed (0) does not change.
TEST_F(OutputsTest, PumpsStoppedWhileTheModuleWasAwayStopOnceItIsBack) {
  pwmPump_EXP spray;
  solenoidPump_EXP pump;
  spray.initHardware(1, 1);
  pump.initHardware(1, 3);
  spray.write(70);
  pump.write(50);
  chain().remove(1);
  spray.write(0);
  pump.write(0);
  chain().restore(1);
  EXPECT_EQ(analog(1).pwmPulseUs(1), 7000u);  // the module's own memory
  EXPECT_EQ(analog(1).pwmPulseUs(3), 7250u);
  spray.write(0);
  pump.write(0);
  EXPECT_EQ(analog(1).pwmPulseUs(1), 0u);
  EXPECT_EQ(analog(1).pwmPulseUs(3), 0u);
  EXPECT_EQ(spray.state, 0);
  EXPECT_EQ(pump.state, 0);
}

TEST_F(OutputsTest, VoltageOutputConfiguresItsChannelAndSkipsRepeats) {
  dacOutput_EXP valve;
  valve.initHardware(0, 5);
  EXPECT_EQ(analog(0).channelFunction(5), OA_FN_VOLTAGE_DAC);
  EXPECT_EQ(chain().counters(0).configure, 1u);
  valve.write(10.0);
  valve.write(10.0);
  EXPECT_EQ(chain().counters(0).voltage, 1u);
  EXPECT_NEAR(analog(0).dacVolts(5), 10.0, 0.002);
  EXPECT_EQ(valve.state, 1);
  valve.write(0.0);
  EXPECT_EQ(analog(0).dacCode(5), 0);
  EXPECT_EQ(valve.state, 0);
  EXPECT_EQ(chain().counters(0).voltage, 2u);
}

TEST_F(OutputsTest, VoltageWrittenWhileTheModuleIsAbsentIsSentOnceItIsBack) {
  dacOutput_EXP heater;
  heater.initHardware(1, 6);
  chain().remove(1);
  heater.write(10.0);
  EXPECT_EQ(heater.voltage, 0.0);  // nothing recorded
  EXPECT_EQ(heater.state, 0);
  chain().restore(1);
  heater.write(10.0);
  EXPECT_EQ(chain().counters(1).voltage, 1u);
  EXPECT_NEAR(analog(1).dacVolts(6), 10.0, 0.002);
}

// The recorded voltage is what was sent before the module left; written off while it was away,
// the same value is sent again once it is back, so the module cannot keep another one.
TEST_F(OutputsTest, VoltageWrittenWhileTheModuleIsAbsentIsSentEvenWhenUnchanged) {
  dacOutput_EXP heater;
  heater.initHardware(0, 7);
  chain().remove(0);
  heater.write(0.0);
  chain().restore(0);
  analog(0).writeDac(7, OA_MAX_DAC_VALUE);  // what a module may hold on its return
  chain().clearCounters();
  heater.write(0.0);
  EXPECT_EQ(chain().counters(0).voltage, 1u);
  EXPECT_EQ(analog(0).dacCode(7), 0);
  heater.write(0.0);
  EXPECT_EQ(chain().counters(0).voltage, 1u);
}

TEST_F(OutputsTest, VoltageOutputOnAModuleAbsentAtBindingStaysUnconfigured) {
  chain().remove(0);
  dacOutput_EXP valve;
  valve.initHardware(0, 4);
  chain().restore(0);
  valve.write(10.0);
  EXPECT_EQ(analog(0).channelFunction(4), OA_FN_HIGH_IMPEDANCE);
  EXPECT_EQ(chain().counters(0).total(), 0u);
}

TEST_F(OutputsTest, DigitalOutputSendsTheWholeImageOnEveryWrite) {
  digitalOutput_EXP heater, valve;
  heater.initHardware(1, 1);
  valve.initHardware(1, 3);
  for (int i = 0; i < 5; ++i) heater.write(1);
  EXPECT_EQ(chain().counters(3).outputImage, 5u);
  valve.write(1);
  EXPECT_EQ(digital(3).outputImage(), 0x0A);
  heater.write(0);
  EXPECT_EQ(digital(3).outputImage(), 0x08);
  EXPECT_EQ(heater.state, 0);
  EXPECT_EQ(chain().counters(3).outputImage, 7u);
  EXPECT_EQ(chain().counters(2).total(), 0u);
}

TEST_F(OutputsTest, DigitalOutputOnAnAbsentModuleDoesNothing) {
  digitalOutput_EXP heater;
  heater.initHardware(0, 0);
  chain().remove(2);
  heater.write(1);
  EXPECT_EQ(heater.state, 1);
  chain().restore(2);
  EXPECT_FALSE(digital(2).output(0));
  EXPECT_EQ(chain().counters(2).total(), 0u);
  heater.write(1);
  EXPECT_TRUE(digital(2).output(0));
}

TEST_F(OutputsTest, ChannelsBoundToAnIndexOutsideTheModulesDoNothing) {
  digitalOutput_EXP out;
  pwmPump_EXP pwm;
  solenoidPump_EXP pump;
  dacOutput_EXP dac;
  out.initHardware(2, 0);
  pwm.initHardware(-1, 0);
  pump.initHardware(7, 0);
  dac.initHardware(2, 4);
  out.write(1);
  pwm.write(50);
  pump.write(50);
  dac.write(5);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(chain().counters(p).total(), 0u);
}

TEST_F(OutputsTest, RelayAndItsLightShowTheSameLevel) {
  host::resetPins();
  relayOutput relay;
  relay.initHardware(2);
  EXPECT_EQ(host::pinModeOf(2), OUTPUT);
  EXPECT_EQ(host::pinModeOf(8), OUTPUT);
  relay.write(1);
  EXPECT_EQ(host::pinLevel(2), HIGH);
  EXPECT_EQ(host::pinLevel(8), HIGH);
  relay.write(0);
  EXPECT_EQ(host::pinLevel(2), LOW);
  EXPECT_EQ(host::pinLevel(8), LOW);
  relay.invert = 1;
  relay.write(1);
  EXPECT_EQ(host::pinLevel(2), LOW);
  EXPECT_EQ(host::pinLevel(8), LOW);
  relay.write(0);
  EXPECT_EQ(host::pinLevel(2), HIGH);
  EXPECT_EQ(host::pinLevel(8), HIGH);
  EXPECT_EQ(relay.state, 0);
}

// The pin levels are typed: the module's library switches an output on for HIGH alone, the
// controller's own pins go high for any level but LOW, and the firmware's channels turn their
// integer state into HIGH or LOW before either sees it.
TEST_F(OutputsTest, PinLevelsReachModuleOutputsAndControllerPinsAsOnOrOff) {
  struct Case {
    PinStatus level;
    bool moduleOutputOn;
    int controllerPin;
  };
  for (Case c : {Case{LOW, false, LOW}, Case{HIGH, true, HIGH}, Case{CHANGE, false, HIGH},
                 Case{FALLING, false, HIGH}, Case{RISING, false, HIGH}}) {
    myDigitalExpansion[0].digitalWrite(5, HIGH, true);
    myDigitalExpansion[0].digitalWrite(5, c.level, true);
    EXPECT_EQ(digital(2).output(5), c.moduleOutputOn) << "level " << c.level;
    ::digitalWrite(RELAY2, LOW);
    ::digitalWrite(RELAY2, c.level);
    EXPECT_EQ(host::pinLevel(RELAY2), c.controllerPin) << "level " << c.level;
  }

  digitalOutput_EXP heater;
  heater.initHardware(0, 6);
  relayOutput relay;
  relay.initHardware(3);
  for (int state : {1, 0, 2, 0, -1}) {
    heater.write(state);
    relay.write(state);
    EXPECT_EQ(digital(2).output(6), state != 0) << "state " << state;
    EXPECT_EQ(host::pinLevel(RELAY4), state != 0 ? HIGH : LOW) << "state " << state;
  }

  digital(3).setInputVolts(4, 24.0);
  digital(3).setInputVolts(5, 0.0);
  EXPECT_EQ(myDigitalExpansion[1].digitalRead(4, true), HIGH);
  EXPECT_EQ(myDigitalExpansion[1].digitalRead(5, false), LOW);
}

}  // namespace
}  // namespace qtest
