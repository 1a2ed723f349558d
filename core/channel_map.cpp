#include "core/channel_map.h"

#include <Arduino.h>

#include "config/QELO_HARDWARE.h"
#include "config/QELO_WIRING.h"

namespace {

// Spray and drain pump pulse timings (microseconds).
const uint16_t kSprayMaxPulse = 10000;
const uint16_t kSprayPeriod = 10000;
const uint16_t kDrainMaxPulse = 10000;
const uint16_t kDrainPeriod = 20000;

// Relay status lights, set back to outputs after the analog input bindings.
const int kRelayLightPins[] = {7, 9, 8, 153};
static_assert(sizeof kRelayLightPins / sizeof kRelayLightPins[0] == QELO_RELAY_COUNT,
              "one status light per relay");

// Modules whose handle tested false on an earlier scan: off the bus, or never bound.
bool analogAway[qelo_wiring::kModulesPerKind];
bool digitalAway[qelo_wiring::kModulesPerKind];

// Stations bound in this order: each module pair (0 and 2, then 1 and 3) lower channel first.
const int kStationBindOrder[NUM_STATIONS] = {0, 2, 1, 3};

// Binds one station's expansion channels where the wiring table puts them.
void bindStation(int s) {
  using namespace qelo_wiring;
  const int m = moduleIndex(s);
  pressureSensor[s].initHardware(m, channel(kPressureSensor, s));
  pumpIN[s].initHardware(m, channel(kInletPump, s));
  pumpOUT[s].initHardware(m, channel(kOutletPump, s));
  wasteValve[s].initHardware(m, channel(kWasteValve, s));
  auxHeaterSSR[s].initHardware(m, channel(kAuxHeaterSsr, s));
  // The spray and drain pumps are the inlet and outlet pumps' outputs driven another way.
  sprayPump[s].initHardware(m, channel(kInletPump, s));
  sprayPump[s].maxPulse = kSprayMaxPulse;
  sprayPump[s].period = kSprayPeriod;
  drainPump[s].initHardware(m, channel(kOutletPump, s));
  drainPump[s].maxPulse = kDrainMaxPulse;
  drainPump[s].period = kDrainPeriod;
  mainHeaterThermocouple[s].initHardware(m, channel(kMainHeaterTemperature, s));
  supplyFloat[s].initHardware(m, channel(kSupplyFloat, s));
  flushFloat[s].initHardware(m, channel(kFlushFloat, s));
  liftUpSwitch[s].initHardware(m, channel(kLiftUpSwitch, s));
  liftWipeSwitch[s].initHardware(m, channel(kLiftWipeSwitch, s));
  liftDownSwitch[s].initHardware(m, channel(kLiftDownSwitch, s));
  stepperHomeSwitch[s].initHardware(m, channel(kHomeSwitch, s));
  stepperLimitSwitch[s].initHardware(m, channel(kLimitSwitch, s));
  mainHeaterSSR[s].initHardware(m, channel(kMainHeaterSsr, s));
  bypassValve[s].initHardware(m, channel(kBypassValve, s));
}

// Sends station s's pump speeds marked as not delivered (a write of the recorded speed sends
// only those). The spray and drain pumps share the outputs of the inlet and outlet pumps: the
// station's own pumps go last, so the outputs carry what its mode commands.
void sendUnsentPumps(int s) {
  sprayPump[s].write(sprayPump[s].speed);
  drainPump[s].write(drainPump[s].speed);
  pumpIN[s].write(pumpIN[s].speed);
  pumpOUT[s].write(pumpOUT[s].speed);
}

// Configures the channels of analog module k as at start-up and sends every output on it again.
void bindAnalogChannels(int k) {
  using namespace qelo_wiring;
  for (int s = firstStation(k); s < endStation(k); ++s) {
    pressureSensor[s].initHardware(k, channel(kPressureSensor, s));
    wasteValve[s].initHardware(k, channel(kWasteValve, s));
    auxHeaterSSR[s].initHardware(k, channel(kAuxHeaterSsr, s));
    pumpIN[s].unsent = pumpOUT[s].unsent = 1;
    sprayPump[s].unsent = drainPump[s].unsent = 1;
    wasteValve[s].unsent = auxHeaterSSR[s].unsent = 1;
    sendUnsentPumps(s);
    wasteValve[s].write(wasteValve[s].voltage);
    auxHeaterSSR[s].write(auxHeaterSSR[s].voltage);
  }
}

// Sends the output image of digital module k with the values the controller holds.
void bindDigitalChannels(int k) {
  for (int s = qelo_wiring::firstStation(k); s < qelo_wiring::endStation(k); ++s) {
    mainHeaterSSR[s].write(mainHeaterSSR[s].state);
    bypassValve[s].write(bypassValve[s].state);
  }
}

}  // namespace

adcInput_ANALOG_EXP pressureSensor[NUM_STATIONS];
analogInput fluidThermistor[NUM_STATIONS];
analogInput auxHeaterThermocouple[NUM_STATIONS];
adcInput_DIGITAL_EXP mainHeaterThermocouple[NUM_STATIONS];

solenoidPump_EXP pumpIN[NUM_STATIONS];
solenoidPump_EXP pumpOUT[NUM_STATIONS];
pwmPump_EXP sprayPump[NUM_STATIONS];
pwmPump_EXP drainPump[NUM_STATIONS];
dacOutput_EXP wasteValve[NUM_STATIONS];
dacOutput_EXP auxHeaterSSR[NUM_STATIONS];
digitalOutput_EXP mainHeaterSSR[NUM_STATIONS];
digitalOutput_EXP bypassValve[NUM_STATIONS];
relayOutput heaterWatchdogRELAY[NUM_STATIONS];

digitalInput_EXP liftUpSwitch[NUM_STATIONS];
digitalInput_EXP liftWipeSwitch[NUM_STATIONS];
digitalInput_EXP liftDownSwitch[NUM_STATIONS];
digitalInput_EXP stepperHomeSwitch[NUM_STATIONS];
digitalInput_EXP stepperLimitSwitch[NUM_STATIONS];
digitalInput_EXP supplyFloat[NUM_STATIONS];
digitalInput_EXP flushFloat[NUM_STATIONS];

void initArrays() {
  for (int k = 0; k < qelo_wiring::kModulesPerKind; ++k) analogAway[k] = digitalAway[k] = false;
  // Binding an analog input makes its pin (0..7) an input, which takes in relay pins 0..3 and
  // light pin 7: each relay binding comes after the analog bindings of its k and sets its pins
  // back to outputs, and the lights are set once more below.
  for (int k = 0; k < NUM_STATIONS; ++k) {
    fluidThermistor[k].initHardware(qelo_wiring::channel(qelo_wiring::kFluidTemperature, k));
    auxHeaterThermocouple[k].initHardware(
        qelo_wiring::channel(qelo_wiring::kAuxHeaterTemperature, k));
    heaterWatchdogRELAY[k].initHardware(qelo_wiring::channel(qelo_wiring::kHeaterSupply, k));
  }
  for (int pin : kRelayLightPins) pinMode(pin, OUTPUT);

  for (int s : kStationBindOrder) bindStation(s);

  for (int k = 0; k < NUM_STATIONS; ++k) {
    fluidThermistor[k].setNumReadings(NumSamples_SETPOINT);
    auxHeaterThermocouple[k].setNumReadings(NumSamples_SETPOINT);
    pressureSensor[k].setNumReadings(NumSamples_SETPOINT);
  }
}

void bindLateModules() {
  using namespace qelo_wiring;
  for (int k = 0; k < kModulesPerKind; ++k) {
    if (!myAnalogExpansion[k]) {
      analogAway[k] = true;
      Opta::AnalogExpansion m(OptaController.getExpansion(kFirstAnalogPosition + k));
      if (m) {
        myAnalogExpansion[k] = m;
        analogAway[k] = false;
        bindAnalogChannels(k);
      }
    } else if (analogAway[k]) {
      // The same module answers again on its old address.
      analogAway[k] = false;
      for (int s = firstStation(k); s < endStation(k); ++s) sendUnsentPumps(s);
    }
    if (!myDigitalExpansion[k]) {
      digitalAway[k] = true;
      Opta::DigitalStSolidExpansion m(OptaController.getExpansion(kFirstDigitalPosition + k));
      if (m) {
        myDigitalExpansion[k] = m;
        digitalAway[k] = false;
        bindDigitalChannels(k);
      }
    } else if (digitalAway[k]) {
      digitalAway[k] = false;
      bindDigitalChannels(k);
    }
  }
}
