// The expansion controller and module objects against the simulated chain.
#include <OptaBlue.h>
#include <gtest/gtest.h>

#include "modules_fixture.h"
#include "platform/host/i2c.h"

namespace qtest {
namespace {

// The tests work on both sides of the bus: OptaController and the module objects are the
// firmware's side, while chain(), analog() and digital() reach the simulated modules. A test
// usually acts on one side and checks the effect on the other.
class ExpansionTest : public ModulesTest {};

TEST_F(ExpansionTest, BeginStartsTheSharedBusAt400kHzAndFindsTheDefaultChain) {
  OptaController.begin();
  EXPECT_TRUE(host::i2cStarted());
  EXPECT_EQ(host::i2cClockHz(), 400000u);
  EXPECT_EQ(OptaController.getExpansionNum(), 4);
  EXPECT_EQ(OptaController.getExpansionType(0), EXPANSION_OPTA_ANALOG);
  EXPECT_EQ(OptaController.getExpansionType(1), EXPANSION_OPTA_ANALOG);
  EXPECT_EQ(OptaController.getExpansionType(2), EXPANSION_OPTA_DIGITAL_STS);
  EXPECT_EQ(OptaController.getExpansionType(3), EXPANSION_OPTA_DIGITAL_STS);
  EXPECT_EQ(OptaController.getExpansionType(4), EXPANSION_NOT_VALID);
  // Addresses rise with the position from 0x0B, so position 3 has 0x0B + 3 = 0x0E. Position 4
  // holds no module and gives 0x09 instead of the next in the row, 0x0F.
  EXPECT_EQ(OptaController.getExpansionI2Caddress(0), 0x0B);
  EXPECT_EQ(OptaController.getExpansionI2Caddress(3), 0x0E);
  EXPECT_EQ(OptaController.getExpansionI2Caddress(4), 0x09);
}

TEST_F(ExpansionTest, PresenceNeedsAModuleOfTheRightKindAtTheBoundPosition) {
  OptaController.begin();
  EXPECT_TRUE(static_cast<bool>(Opta::AnalogExpansion(OptaController.getExpansion(0))));
  EXPECT_TRUE(static_cast<bool>(Opta::DigitalStSolidExpansion(OptaController.getExpansion(2))));
  // The general digital type accepts the solid-state module, whereas the mechanical-relay type
  // below refuses it.
  EXPECT_TRUE(static_cast<bool>(Opta::DigitalExpansion(OptaController.getExpansion(3))));
  // Wrong kind.
  EXPECT_FALSE(static_cast<bool>(Opta::AnalogExpansion(OptaController.getExpansion(2))));
  EXPECT_FALSE(static_cast<bool>(Opta::DigitalStSolidExpansion(OptaController.getExpansion(1))));
  EXPECT_FALSE(static_cast<bool>(Opta::DigitalMechExpansion(OptaController.getExpansion(2))));
  // Empty position, and positions past the chain.
  EXPECT_FALSE(static_cast<bool>(Opta::AnalogExpansion(OptaController.getExpansion(4))));
  // The chain has five positions, 0 to 4. An index outside them must still give a handle that can
  // be tested and is false.
  EXPECT_FALSE(static_cast<bool>(Opta::AnalogExpansion(OptaController.getExpansion(5))));
  EXPECT_FALSE(static_cast<bool>(Opta::AnalogExpansion(OptaController.getExpansion(-1))));
  // Never bound.
  EXPECT_FALSE(static_cast<bool>(Opta::AnalogExpansion()));
  // The presence test is virtual: through a base reference it is still the typed test.
  Opta::AnalogExpansion wrong(OptaController.getExpansion(3));
  // Code that holds only an Expansion reference must get the same answer as code that knows the
  // type.
  Opta::Expansion& base = wrong;
  EXPECT_FALSE(static_cast<bool>(base));
}

TEST_F(ExpansionTest, CallsOnAWrongKindOrEmptyPositionSendNothing) {
  OptaController.begin();
  // Cleared after begin, so that the zero totals below speak only of the calls made here.
  chain().clearCounters();
  Opta::AnalogExpansion analogOnDigital(OptaController.getExpansion(2));
  Opta::AnalogExpansion analogOnEmpty(OptaController.getExpansion(4));
  Opta::DigitalStSolidExpansion digitalOnAnalog(OptaController.getExpansion(0));
  Opta::DigitalStSolidExpansion digitalOnEmpty(OptaController.getExpansion(4));
  // The channels and values would suit a real analog module, so the kind or absence of the module
  // is what stops these calls.
  for (Opta::AnalogExpansion* a : {&analogOnDigital, &analogOnEmpty}) {
    a->beginChannelAsAdc(0, OA_VOLTAGE_ADC, true, false, false, 0);
    a->beginChannelAsDac(4, OA_VOLTAGE_DAC, true, false, OA_SLEW_RATE_0);
    a->pinVoltage(4, 5.0f, true);
    a->setPwm(8, 10000, 5000);
    EXPECT_EQ(a->analogRead(0, true), 0);
  }
  for (Opta::DigitalStSolidExpansion* d : {&digitalOnAnalog, &digitalOnEmpty}) {
    d->digitalWrite(0, HIGH, false);
    d->updateDigitalOutputs();
    d->digitalWrite(1, HIGH, true);
    d->updateDigitalInputs();
    EXPECT_EQ(d->digitalRead(0, true), 0);
    EXPECT_EQ(d->analogRead(0, true), 0);
  }
  // All four positions are counted, because a misdirected command could also land on a
  // neighbouring module.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(chain().counters(p).total(), 0u) << "position " << p;
  EXPECT_EQ(analog(0).channelFunction(0), OA_FN_HIGH_IMPEDANCE);
  EXPECT_EQ(analog(0).pwmPeriodUs(0), 0u);
  EXPECT_EQ(digital(2).outputImage(), 0);
}

TEST_F(ExpansionTest, AModuleOffTheBusTestsFalseUntilItIsBack) {
  bindModules();
  analog(1).setInputVolts(1, 5.0);
  myAnalogExpansion[1].beginChannelAsAdc(1, OA_VOLTAGE_ADC, true, false, false, 0);
  // The simulated 0 to 10 V range spans 0 to 65535 counts, so 5 V is 32767.5, rounded to 32768.
  EXPECT_EQ(myAnalogExpansion[1].analogRead(1, true), 32768);

  chain().remove(1);
  EXPECT_FALSE(static_cast<bool>(myAnalogExpansion[1]));
  EXPECT_TRUE(static_cast<bool>(myAnalogExpansion[0]));
  chain().clearCounters();
  // The input changes while the module is away, so a kept reading (32768) can be told from a fresh
  // one (2 V, 13107 counts).
  analog(1).setInputVolts(1, 2.0);
  myAnalogExpansion[1].setPwm(9, 10000, 100);
  EXPECT_EQ(myAnalogExpansion[1].analogRead(1, true), 32768);  // last reading, nothing new
  EXPECT_EQ(chain().counters(1).total(), 0u);

  chain().restore(1);
  EXPECT_TRUE(static_cast<bool>(myAnalogExpansion[1]));
  EXPECT_EQ(myAnalogExpansion[1].analogRead(1, true), 13107);
}

TEST_F(ExpansionTest, AModuleInsertedLaterIsFoundByUpdateButEarlierHandlesStayUnbound) {
  chain().setPosition(1, sim::ExpansionKind::None);
  bindModules();
  EXPECT_FALSE(static_cast<bool>(myAnalogExpansion[1]));
  // The count is of modules present, not of the highest position: 0, 2 and 3 are occupied around
  // the gap.
  EXPECT_EQ(OptaController.getExpansionNum(), 3);

  chain().setPosition(1, sim::ExpansionKind::Analog);
  // 999 ms is one short of the search interval, so the first update must not find the module; the
  // single millisecond added later completes the second.
  host::advance(999);
  OptaController.update();
  EXPECT_EQ(OptaController.getExpansionType(1), EXPANSION_NOT_VALID);  // looked for once a second
  host::advance(1);
  OptaController.update();
  EXPECT_EQ(OptaController.getExpansionType(1), EXPANSION_OPTA_ANALOG);
  EXPECT_TRUE(static_cast<bool>(Opta::AnalogExpansion(OptaController.getExpansion(1))));
  // A handle keeps what it was bound to, so a module fitted later needs a new getExpansion call
  // and a new object.
  EXPECT_FALSE(static_cast<bool>(myAnalogExpansion[1]));  // bound to the empty position at start-up
}

TEST_F(ExpansionTest, BeginResetsTheModules) {
  bindModules();
  myAnalogExpansion[0].beginChannelAsDac(4, OA_VOLTAGE_DAC, true, false, OA_SLEW_RATE_0);
  myAnalogExpansion[0].setPwm(8, 10000, 4000);
  myDigitalExpansion[0].digitalWrite(5, HIGH, true);
  // These two checks make sure there is something to reset; otherwise the zeros after begin would
  // prove nothing.
  ASSERT_EQ(analog(0).channelFunction(4), OA_FN_VOLTAGE_DAC);
  ASSERT_TRUE(digital(2).output(5));

  OptaController.begin();
  EXPECT_EQ(analog(0).channelFunction(4), OA_FN_HIGH_IMPEDANCE);
  EXPECT_EQ(analog(0).pwmPeriodUs(0), 0u);
  EXPECT_EQ(digital(2).outputImage(), 0);
  EXPECT_EQ(chain().counters(0).resets, 1u);
}

TEST_F(ExpansionTest, PwmIsSentOnlyForANewValidPairOnAPwmChannel) {
  bindModules();
  Opta::AnalogExpansion& m = myAnalogExpansion[0];
  // Channels 8 to 11 are the PWM channels and appear as outputs 0 to 3 on the simulated module. Of
  // the five calls up to channel 12, only this first one is sent.
  m.setPwm(8, 10000, 4000);
  m.setPwm(8, 10000, 4000);   // unchanged: not sent again
  m.setPwm(9, 10000, 10000);  // pulse not shorter than the period: dropped
  m.setPwm(7, 10000, 100);    // not a PWM channel
  m.setPwm(12, 10000, 100);
  EXPECT_EQ(chain().counters(0).pwm, 1u);
  EXPECT_EQ(analog(0).pwmPeriodUs(0), 10000u);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 4000u);
  EXPECT_EQ(analog(0).pwmPeriodUs(1), 0u);
  // 19999 is the longest pulse accepted for a period of 20000, since the pulse must be shorter
  // than the period.
  m.setPwm(11, 20000, 19999);
  EXPECT_EQ(analog(0).pwmPulseUs(3), 19999u);
  // A zero period is exempt from the pulse-shorter-than-period rule: 500 is not below 0, yet the
  // command goes out and clears the pulse too.
  m.setPwm(8, 0, 500);  // period 0 stops the output
  EXPECT_EQ(analog(0).pwmPeriodUs(0), 0u);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 0u);
  EXPECT_EQ(m.getPwmPulse(11), 19999u);
}

TEST_F(ExpansionTest, VoltageActsOnlyOnAVoltageDacChannelAndIsHeldInRange) {
  bindModules();
  Opta::AnalogExpansion& m = myAnalogExpansion[0];
  // Until the channel is configured as a voltage DAC, a voltage is dropped without a message to
  // the module.
  m.pinVoltage(4, 5.0f, true);  // still high impedance
  EXPECT_EQ(chain().counters(0).voltage, 0u);
  m.beginChannelAsDac(4, OA_VOLTAGE_DAC, true, false, OA_SLEW_RATE_0);
  EXPECT_EQ(chain().counters(0).configure, 1u);
  struct Case {
    float volts;
    uint16_t code;
  };
  // Codes 0 to 8191 span 0 to 11 V, and fractions are cut off: 10 V is 10 / 11 * 8191 = 7446.4,
  // sent as 7446, and 5.5 V is 4095.5, sent as 4095. Values outside the range are held at its
  // ends, so 15 V gives 8191 and -3 V gives 0.
  for (Case c : {Case{10.0f, 7446}, Case{0.0f, 0}, Case{11.0f, 8191}, Case{15.0f, 8191},
                 Case{-3.0f, 0}, Case{5.5f, 4095}}) {
    m.pinVoltage(4, c.volts, true);
    EXPECT_EQ(analog(0).dacCode(4), c.code) << c.volts << " V";
  }
  // One code step is 11 / 8191, about 0.0013 V, so the tolerance of 0.002 V covers the cut-off
  // fraction.
  EXPECT_NEAR(analog(0).dacVolts(4), 5.5, 0.002);
  EXPECT_NEAR(m.pinVoltage(4), 5.5f, 0.002f);
  m.pinVoltage(4, 1.0f, false);  // kept, not sent
  EXPECT_EQ(analog(0).dacCode(4), 4095);
}

TEST_F(ExpansionTest, AnalogReadingsInCountsOfEachModuleKind) {
  bindModules();
  analog(0).setInputVolts(2, 10.0);
  analog(0).setInputVolts(3, 2.5);
  myAnalogExpansion[0].beginChannelAsAdc(2, OA_VOLTAGE_ADC, true, false, false, 0);
  myAnalogExpansion[0].beginChannelAsAdc(3, OA_VOLTAGE_ADC, true, false, false, 0);
  EXPECT_EQ(myAnalogExpansion[0].analogRead(2, true), 65535);
  // A quarter of the range is 16383.75 counts, rounded to 16384.
  EXPECT_EQ(myAnalogExpansion[0].analogRead(3, true), 16384);
  EXPECT_EQ(myAnalogExpansion[0].analogRead(5, true), 0);  // not an ADC channel
  EXPECT_EQ(myAnalogExpansion[0].analogRead(8, true), 0);  // PWM channel
  // Four calls give three reads, so one of the two calls that return 0 is answered without asking
  // the module.
  EXPECT_EQ(chain().counters(0).read, 3u);

  digital(3).setInputVolts(7, 24.0);
  digital(3).setInputVolts(8, 4.0);
  // The digital module's inputs use another scale: 24 V gives 13845 counts here, while 10 V
  // already gives 65535 on the analog module.
  EXPECT_EQ(myDigitalExpansion[1].analogRead(7, true), 13845);
  EXPECT_EQ(myDigitalExpansion[1].digitalRead(7, true), 1);
  // With false, the call uses the levels fetched by the digitalRead before it. One fetch brings in
  // all inputs, which is why inputFetch stays at 1.
  EXPECT_EQ(myDigitalExpansion[1].digitalRead(8, false), 0);  // below the HIGH threshold
  EXPECT_EQ(chain().counters(3).read, 1u);
  EXPECT_EQ(chain().counters(3).inputFetch, 1u);
}

TEST_F(ExpansionTest, DigitalOutputsChangeTheImageAndAreSentTogether) {
  bindModules();
  Opta::DigitalStSolidExpansion& m = myDigitalExpansion[0];
  // With false as the last argument, only the object's own image changes; the module sees nothing
  // until updateDigitalOutputs.
  m.digitalWrite(0, HIGH, false);
  m.digitalWrite(3, HIGH, false);
  m.digitalWrite(9, HIGH, false);  // no such output
  EXPECT_EQ(digital(2).outputImage(), 0);
  EXPECT_EQ(chain().counters(2).outputImage, 0u);
  m.updateDigitalOutputs();
  // Outputs 0 and 3 are bits 0x01 and 0x08, together 0x09. The write to output 9 left no trace.
  EXPECT_EQ(digital(2).outputImage(), 0x09);
  m.digitalWrite(0, LOW, true);
  // The whole image is sent each time, so output 3 keeps its bit (0x08) when output 0 goes low.
  EXPECT_EQ(digital(2).outputImage(), 0x08);
  EXPECT_EQ(chain().counters(2).outputImage, 2u);
  EXPECT_EQ(digital(3).outputImage(), 0);
}

TEST_F(ExpansionTest, ChainLayoutText) {
  sim::ExpansionLayout layout;
  std::string error;
  // Short and long names are both understood, and positions the text does not mention become None.
  ASSERT_TRUE(sim::parseExpansionLayout("analog,none,d,digital", &layout, &error));
  EXPECT_EQ(layout[0], sim::ExpansionKind::Analog);
  EXPECT_EQ(layout[1], sim::ExpansionKind::None);
  EXPECT_EQ(layout[2], sim::ExpansionKind::Digital);
  EXPECT_EQ(layout[3], sim::ExpansionKind::Digital);
  EXPECT_EQ(layout[4], sim::ExpansionKind::None);
  ASSERT_TRUE(sim::parseExpansionLayout("", &layout, &error));
  EXPECT_EQ(layout, sim::defaultExpansionLayout());
  // Six entries are one more than the chain's five positions.
  EXPECT_FALSE(sim::parseExpansionLayout("a,a,d,d,d,d", &layout, &error));
  EXPECT_FALSE(sim::parseExpansionLayout("a,relay", &layout, &error));
  EXPECT_NE(error.find("relay"), std::string::npos);
  // A layout that cannot be parsed is refused as a whole, and the chain keeps the modules it had.
  EXPECT_FALSE(chain().setLayout("x", &error));
  EXPECT_EQ(chain().kind(0), sim::ExpansionKind::Analog);  // unchanged
}

}  // namespace
}  // namespace qtest
