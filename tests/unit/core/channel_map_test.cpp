// The channel map and the start-up binding of the expansion modules, with the whole firmware
// started against the simulated chain.
#include <gtest/gtest.h>

#include "core/channel_map.h"
#include "platform/host/expansion.h"
#include "platform/host/pins.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "support/harness.h"

namespace qtest {
namespace {

class ChannelMapTest : public FirmwareTest {
 protected:
  sim::ExpansionChain& chain() { return sim::machine().chain(); }
  sim::AnalogModule& analog(int position) { return *chain().analog(position); }
  sim::DigitalModule& digital(int position) { return *chain().digital(position); }
};

TEST_F(ChannelMapTest, StartUpPrintsThePresenceLinesAndConfiguresTheAnalogChannels) {
  powerUp();
  const std::string out = takeSerial();
  EXPECT_NE(out.find("Analog 0 = 1\r\nAnalog 1 = 1\r\nDigital 0 = 1\r\nDigital 1 = 1\r\n"),
            std::string::npos)
      << out;
  for (int p : {0, 1}) {
    EXPECT_EQ(analog(p).channelFunction(0), OA_FN_VOLTAGE_ADC);
    EXPECT_EQ(analog(p).channelFunction(1), OA_FN_VOLTAGE_ADC);
    EXPECT_EQ(analog(p).channelFunction(2), OA_FN_HIGH_IMPEDANCE);
    EXPECT_EQ(analog(p).channelFunction(3), OA_FN_HIGH_IMPEDANCE);
    for (int ch = 4; ch < 8; ++ch) EXPECT_EQ(analog(p).channelFunction(ch), OA_FN_VOLTAGE_DAC);
    EXPECT_EQ(chain().counters(p).configure, 6u);
    EXPECT_EQ(chain().counters(p).total(), 6u);  // binding sends nothing else
  }
  EXPECT_EQ(chain().counters(2).total(), 0u);
  EXPECT_EQ(chain().counters(3).total(), 0u);
}

TEST_F(ChannelMapTest, EveryStationIsBoundToItsModuleAndChannels) {
  powerUp();
  for (int s = 0; s < NUM_STATIONS; ++s) {
    SCOPED_TRACE("station " + std::to_string(s));
    const int m = s / 2, odd = s % 2;
    struct Binding {
      const char* name;
      int exp, pin, wantPin;
    };
    const Binding table[] = {
        {"pressureSensor", pressureSensor[s].exp, pressureSensor[s].pin, 0},
        {"pumpIN", pumpIN[s].exp, pumpIN[s].pin, 0},
        {"pumpOUT", pumpOUT[s].exp, pumpOUT[s].pin, 2},
        {"wasteValve", wasteValve[s].exp, wasteValve[s].pin, 4},
        {"auxHeaterSSR", auxHeaterSSR[s].exp, auxHeaterSSR[s].pin, 6},
        {"sprayPump", sprayPump[s].exp, sprayPump[s].pin, 0},
        {"drainPump", drainPump[s].exp, drainPump[s].pin, 2},
        {"mainHeaterThermocouple", mainHeaterThermocouple[s].exp, mainHeaterThermocouple[s].pin, 0},
        {"supplyFloat", supplyFloat[s].exp, supplyFloat[s].pin, 2},
        {"flushFloat", flushFloat[s].exp, flushFloat[s].pin, 4},
        {"liftUpSwitch", liftUpSwitch[s].exp, liftUpSwitch[s].pin, 6},
        {"liftWipeSwitch", liftWipeSwitch[s].exp, liftWipeSwitch[s].pin, 8},
        {"liftDownSwitch", liftDownSwitch[s].exp, liftDownSwitch[s].pin, 10},
        {"stepperHomeSwitch", stepperHomeSwitch[s].exp, stepperHomeSwitch[s].pin, 12},
        {"stepperLimitSwitch", stepperLimitSwitch[s].exp, stepperLimitSwitch[s].pin, 14},
        {"mainHeaterSSR", mainHeaterSSR[s].exp, mainHeaterSSR[s].pin, 0},
        {"bypassValve", bypassValve[s].exp, bypassValve[s].pin, 2},
    };
    for (const Binding& b : table) {
      EXPECT_EQ(b.exp, m) << b.name;
      EXPECT_EQ(b.pin, b.wantPin + odd) << b.name;
    }
    EXPECT_EQ(fluidThermistor[s].pin, s);
    EXPECT_EQ(auxHeaterThermocouple[s].pin, s + 4);
    EXPECT_EQ(heaterWatchdogRELAY[s].pin, s);
    EXPECT_EQ(heaterWatchdogRELAY[s].invert, 0);
    EXPECT_EQ(sprayPump[s].maxPulse, 10000);
    EXPECT_EQ(sprayPump[s].period, 10000);
    EXPECT_EQ(drainPump[s].maxPulse, 10000);
    EXPECT_EQ(drainPump[s].period, 20000);
    EXPECT_EQ(pumpIN[s].maxPulse, 10000);
    EXPECT_EQ(pumpIN[s].offTime, 10000);
    EXPECT_EQ(pumpIN[s].deadband, 45.0f);
    EXPECT_EQ(fluidThermistor[s].numReadings, 5);
    EXPECT_EQ(auxHeaterThermocouple[s].numReadings, 5);
    EXPECT_EQ(pressureSensor[s].numReadings, 5);
    EXPECT_EQ(mainHeaterThermocouple[s].numReadings, 1);
    for (const digitalInput_EXP* in :
         {&supplyFloat[s], &flushFloat[s], &liftUpSwitch[s], &liftWipeSwitch[s], &liftDownSwitch[s],
          &stepperHomeSwitch[s], &stepperLimitSwitch[s]}) {
      EXPECT_EQ(in->invert, 0);
    }
  }
}

TEST_F(ChannelMapTest, AveragingLengthFollowsNumSamplesAtStartUp) {
  NumSamples_SETPOINT = 3;
  powerUp();
  EXPECT_EQ(pressureSensor[2].numReadings, 3);
  EXPECT_EQ(fluidThermistor[1].numReadings, 3);
  EXPECT_EQ(mainHeaterThermocouple[1].numReadings, 1);
}

TEST_F(ChannelMapTest, Station3PressureAndBypassValveSitOnTheSecondModules) {
  powerUp();
  for (int ch = 0; ch < 2; ++ch) {
    analog(0).setInputCode(ch, static_cast<uint16_t>(1000 + ch));
    analog(1).setInputCode(ch, static_cast<uint16_t>(2000 + ch));
  }
  float p = 0;
  for (int i = 0; i < 5; ++i) p = pressureSensor[3].read();
  EXPECT_FLOAT_EQ(p, 2001.0f);
  EXPECT_EQ(chain().counters(1).read, 5u);
  EXPECT_EQ(chain().counters(0).read, 0u);

  bypassValve[3].write(1);
  EXPECT_EQ(digital(3).outputImage(), 0x08);
  EXPECT_EQ(digital(2).outputImage(), 0x00);
}

TEST_F(ChannelMapTest, Station2MainHeaterIsInput0OfTheLastModuleUnaveraged) {
  powerUp();
  digital(3).setInputCount(0, 4321);
  digital(3).setInputCount(1, 1234);
  EXPECT_FLOAT_EQ(mainHeaterThermocouple[2].read(), 4321.0f);
  EXPECT_FLOAT_EQ(mainHeaterThermocouple[3].read(), 1234.0f);
  digital(3).setInputCount(0, 100);
  EXPECT_FLOAT_EQ(mainHeaterThermocouple[2].read(), 100.0f);
}

TEST_F(ChannelMapTest, SprayPumpAndInletPumpShareAPwmOutput) {
  powerUp();
  sprayPump[0].write(40);
  EXPECT_EQ(analog(0).pwmPeriodUs(0), 10000u);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 4000u);
  for (int i = 0; i < 3; ++i) pumpIN[0].write(0);  // the stopped station holds its pump at 0
  EXPECT_EQ(analog(0).pwmPulseUs(0), 4000u);
  pumpIN[0].write(30);
  EXPECT_EQ(analog(0).pwmPeriodUs(0), 16150u);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 6150u);
  EXPECT_EQ(sprayPump[0].speed, 40);
  EXPECT_EQ(pumpIN[0].speed, 30);

  drainPump[3].write(100);
  EXPECT_EQ(analog(1).pwmPeriodUs(3), 20000u);
  EXPECT_EQ(analog(1).pwmPulseUs(3), 10000u);
  pumpOUT[3].write(0);  // already 0: keeps the drain pump's pulse
  EXPECT_EQ(analog(1).pwmPulseUs(3), 10000u);
}

TEST_F(ChannelMapTest, RelayAndLightPinsEndAsOutputs) {
  powerUp();
  for (int pin : {0, 1, 2, 3, 7, 9, 8, 153}) EXPECT_EQ(host::pinModeOf(pin), OUTPUT) << pin;
  for (int pin : {4, 5, 6}) EXPECT_EQ(host::pinModeOf(pin), INPUT) << pin;
}

TEST_F(ChannelMapTest, StartUpWithAnalogModule1Absent) {
  chain().setPosition(1, sim::ExpansionKind::None);
  powerUp();
  const std::string out = takeSerial();
  EXPECT_NE(out.find("Analog 0 = 1\r\nAnalog 1 = 0\r\nDigital 0 = 1\r\nDigital 1 = 1\r\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(static_cast<bool>(myAnalogExpansion[0]));
  EXPECT_FALSE(static_cast<bool>(myAnalogExpansion[1]));
  // Bindings are recorded all the same.
  EXPECT_EQ(pressureSensor[2].exp, 1);
  EXPECT_EQ(pressureSensor[3].pin, 1);
  EXPECT_EQ(wasteValve[3].pin, 5);
  EXPECT_EQ(pressureSensor[2].read(), 999.0f);
  EXPECT_EQ(pressureSensor[0].read(), 0.0f);
  wasteValve[2].write(10.0);
  EXPECT_EQ(wasteValve[2].voltage, 0.0);

  // A module fitted later is bound once the expansion controller has picked it up (it looks for
  // new modules once a second): its channels are configured as at start-up and read.
  chain().setPosition(1, sim::ExpansionKind::Analog);
  analog(1).setInputVolts(1, 5.0);
  runFor(3000);
  EXPECT_TRUE(static_cast<bool>(myAnalogExpansion[1]));
  for (int ch : {0, 1}) EXPECT_EQ(analog(1).channelFunction(ch), OA_FN_VOLTAGE_ADC) << ch;
  for (int ch = 4; ch < 8; ++ch) EXPECT_EQ(analog(1).channelFunction(ch), OA_FN_VOLTAGE_DAC) << ch;
  EXPECT_NE(pressureSensor[3].read(), 999.0f);
}

// A module that missed start-up (off the bus during a restart) may come back holding the outputs
// it had before: heater voltage and pump pulses. Once it is bound, the stopped stations' outputs
// are sent to it, so it drives what the controller commands.
TEST_F(ChannelMapTest, AModuleThatMissedStartUpIsDrivenToTheControllersOutputsOnceBound) {
  analog(0).configureChannel(6, OA_FN_VOLTAGE_DAC);
  analog(0).writeDac(6, sim::AnalogModule::kDacMax);
  analog(0).writePwm(OA_FIRST_PWM_CH + 0, 14555, 4555);
  analog(0).writePwm(OA_FIRST_PWM_CH + 3, 20000, 10000);
  digital(2).writeOutputs(0x03);
  chain().remove(0);
  chain().remove(2);
  powerUp();
  EXPECT_FALSE(static_cast<bool>(myAnalogExpansion[0]));
  chain().restore(0);
  chain().restore(2);
  runFor(3000);
  EXPECT_TRUE(static_cast<bool>(myAnalogExpansion[0]));
  EXPECT_TRUE(static_cast<bool>(myDigitalExpansion[0]));
  EXPECT_EQ(analog(0).dacCode(6), 0);  // station 1's aux heater
  for (int out = 0; out < 4; ++out) EXPECT_EQ(analog(0).pwmPulseUs(out), 0u) << out;
  EXPECT_EQ(digital(2).outputImage(), 0);  // main heaters and bypass valves of stations 1, 2
}

// Either module pair missing at start-up and fitted later, holding stale outputs: once bound,
// each of its two stations is served on its own channels as at start-up (pressure on ADC
// channel k, waste valve on DAC 4+k, aux heater on DAC 6+k, k = station % 2), the stale outputs
// are cleared, and the other pair is left alone.
class LateModuleTest : public ChannelMapTest, public ::testing::WithParamInterface<int> {};

TEST_P(LateModuleTest, APairFittedLateServesItsTwoStationsOnTheirOwnChannels) {
  const int k = GetParam();  // the pair: analog module at position k, digital at 2 + k
  const int other = 1 - k;
  chain().setPosition(k, sim::ExpansionKind::None);
  chain().setPosition(2 + k, sim::ExpansionKind::None);
  powerUp();
  ASSERT_FALSE(static_cast<bool>(myAnalogExpansion[k]));
  ASSERT_FALSE(static_cast<bool>(myDigitalExpansion[k]));
  const uint32_t otherConfigures = chain().counters(other).configure;

  chain().setPosition(k, sim::ExpansionKind::Analog);
  chain().setPosition(2 + k, sim::ExpansionKind::Digital);
  for (int ch = 4; ch < 8; ++ch) {
    analog(k).configureChannel(ch, OA_FN_VOLTAGE_DAC);
    analog(k).writeDac(ch, sim::AnalogModule::kDacMax);
  }
  digital(2 + k).writeOutputs(0x0F);
  analog(k).setInputVolts(0, 2.0);
  analog(k).setInputVolts(1, 8.0);
  runFor(3000);
  ASSERT_TRUE(static_cast<bool>(myAnalogExpansion[k]));
  ASSERT_TRUE(static_cast<bool>(myDigitalExpansion[k]));

  for (int ch : {0, 1}) EXPECT_EQ(analog(k).channelFunction(ch), OA_FN_VOLTAGE_ADC) << ch;
  for (int ch = 4; ch < 8; ++ch) {
    EXPECT_EQ(analog(k).channelFunction(ch), OA_FN_VOLTAGE_DAC) << ch;
    EXPECT_EQ(analog(k).dacCode(ch), 0) << "stale output on DAC " << ch;
  }
  EXPECT_EQ(digital(2 + k).outputImage(), 0);
  EXPECT_EQ(chain().counters(other).configure, otherConfigures);

  const int low = 2 * k, high = 2 * k + 1;  // the pair's stations, on channels 0 and 1
  const float lowPressure = pressureSensor[low].read(), highPressure = pressureSensor[high].read();
  EXPECT_NE(lowPressure, 999.0f);
  EXPECT_LT(lowPressure, highPressure);
  for (int s : {low, high}) {
    SCOPED_TRACE("station " + std::to_string(s));
    const int odd = s % 2;
    wasteValve[s].write(10.0);
    EXPECT_GT(analog(k).dacCode(4 + odd), 0);
    EXPECT_EQ(analog(k).dacCode(4 + (1 - odd)), 0);
    wasteValve[s].write(0.0);
    auxHeaterSSR[s].write(10.0);
    EXPECT_GT(analog(k).dacCode(6 + odd), 0);
    EXPECT_EQ(analog(k).dacCode(6 + (1 - odd)), 0);
    auxHeaterSSR[s].write(0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(EitherPair, LateModuleTest, ::testing::Values(0, 1));

TEST_F(ChannelMapTest, ExpansionBusIsServicedAtStartUpAndTwiceEveryScan) {
  const uint32_t begins = host::expansionBeginCount();
  const uint32_t updates = host::expansionUpdateCount();
  powerUp();
  EXPECT_EQ(host::expansionBeginCount(), begins + 1);
  EXPECT_EQ(host::expansionUpdateCount(), updates + 1);
  scan(3);
  EXPECT_EQ(host::expansionUpdateCount(), updates + 7);
}

TEST_F(ChannelMapTest, AModuleDroppingOutWhileRunningReadsInvalidUntilItIsBack) {
  powerUp();
  digital(2).setInputLevel(6, true);
  EXPECT_EQ(liftUpSwitch[0].read(), 1);
  chain().remove(2);
  scan(5);
  EXPECT_FALSE(static_cast<bool>(myDigitalExpansion[0]));
  EXPECT_EQ(liftUpSwitch[0].read(), 999);
  EXPECT_EQ(liftUpSwitch[2].read(), 0);  // the other module is unaffected
  mainHeaterSSR[1].write(1);
  chain().restore(2);
  scan(1);
  EXPECT_TRUE(static_cast<bool>(myDigitalExpansion[0]));
  EXPECT_EQ(liftUpSwitch[0].read(), 1);
  EXPECT_FALSE(digital(2).output(1));
  mainHeaterSSR[1].write(1);
  EXPECT_TRUE(digital(2).output(1));
}

// A pump speed commanded while its module is off the bus reaches it when the module answers
// again, without a further write: the module comes back holding what it had. Here the operator
// stops a stopped station's spray pump while the module is away. Outputs whose speed did not
// change meanwhile are left as the module holds them (the drain pump runs on).
TEST_F(ChannelMapTest, APumpSpeedCommandedWhileTheModuleWasAwayIsSentOnItsReturn) {
  powerUp();
  sprayPump[0].write(50);
  drainPump[0].write(100);
  ASSERT_EQ(analog(0).pwmPulseUs(0), 5000u);  // station 1's inlet output
  chain().remove(0);
  scan(2);
  sprayPump[0].write(0);
  for (int i = 0; i < 3; ++i) pumpIN[0].write(0);  // the stop behaviour, a repeat of its 0
  scan(2);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 5000u);  // held while away
  chain().restore(0);
  scan(1);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 0u);
  EXPECT_EQ(analog(0).pwmPulseUs(2), 10000u);  // station 1's outlet output
  EXPECT_EQ(sprayPump[0].unsent, 0);
}

}  // namespace
}  // namespace qtest
