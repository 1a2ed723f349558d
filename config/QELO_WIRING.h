// The machine's cable plan: which module sits at each position of the expansion chain, the
// I2C addresses of the motion drivers, for every station and print bar which device and channel
// each signal uses, and the counts. The channel map binds the firmware's channel objects from it,
// the motion layer addresses its drivers by it, the simulated machine fits its chain and drivers,
// publishes its sensors and gathers its drives through it, and the wiring section of
// docs/plant.md is checked against it.
//
// Station s is served by the analog module and the digital module of index s / 2 (chain
// positions s / 2 and 2 + s / 2); a signal on a module uses channel `first + s % 2`, a signal on
// the controller itself channel `first + s`. Print bar n (1..NUM_STATIONS) has its lift on
// stepper axis 2n - 1, its tray on axis 2n, its actuator n, and its switches on the inputs of
// station n - 1. Stepper axis a has its Tic driver at I2C address 31 + a, actuator n its Simple
// Motor Controller at 39 + n.
#pragma once

#include "config/QELO_HARDWARE.h"

namespace qelo_wiring {

const int kStations = NUM_STATIONS;
const int kPrintBars = NUM_STATIONS;

enum Device { kAnalogModule, kDigitalModule, kControllerAnalogInput, kControllerRelay };

// The expansion chain from the controller outwards, in the order the bus numbers its positions:
// the analog modules first, then the digital modules. The positions after these hold nothing.
constexpr Device kChain[] = {kAnalogModule, kAnalogModule, kDigitalModule, kDigitalModule};
constexpr int kModulePositions = sizeof kChain / sizeof kChain[0];
const int kModulesPerKind = QELO_MODULE_COUNT;

// The first chain position that holds a module of kind d (kModulePositions when none does).
constexpr int firstPosition(Device d) {
  for (int p = 0; p < kModulePositions; ++p) {
    if (kChain[p] == d) return p;
  }
  return kModulePositions;
}
constexpr int kFirstAnalogPosition = firstPosition(kAnalogModule);
constexpr int kFirstDigitalPosition = firstPosition(kDigitalModule);

// The modules of a kind sit side by side, kModulesPerKind of them, and the chain holds nothing
// else.
constexpr bool chainRunsOfKind() {
  if (kModulePositions != 2 * kModulesPerKind) return false;
  for (int i = 0; i < kModulesPerKind; ++i) {
    const int analog = kFirstAnalogPosition + i, digital = kFirstDigitalPosition + i;
    if (analog >= kModulePositions || kChain[analog] != kAnalogModule) return false;
    if (digital >= kModulePositions || kChain[digital] != kDigitalModule) return false;
  }
  return true;
}
static_assert(chainRunsOfKind(), "the chain holds the modules of each kind side by side");

// Every signal of a station, in the order of the wiring table below.
enum Signal {
  kPressureSensor,
  kInletPump,
  kOutletPump,
  kWasteValve,
  kAuxHeaterSsr,
  kMainHeaterTemperature,
  kSupplyFloat,
  kFlushFloat,
  kLiftUpSwitch,
  kLiftWipeSwitch,
  kLiftDownSwitch,
  kHomeSwitch,
  kLimitSwitch,
  kMainHeaterSsr,
  kBypassValve,
  kFluidTemperature,
  kAuxHeaterTemperature,
  kHeaterSupply,
  kSignalCount
};

struct Wire {
  Signal signal;
  Device device;
  int first;          // channel of station 0
  const char* name;   // the signal as the documentation names it
  const char* port;   // the kind of channel on the device
  const char* notes;  // what the documentation adds, or ""
};

constexpr Wire kWires[kSignalCount] = {
    {kPressureSensor, kAnalogModule, 0, "pressure sensor", "voltage ADC channel", "16-bit code"},
    {kInletPump, kAnalogModule, 0, "inlet pump", "PWM output", ""},
    {kOutletPump, kAnalogModule, 2, "outlet pump", "PWM output", ""},
    {kWasteValve, kAnalogModule, 4, "waste valve", "DAC channel", "open from 5 V"},
    {kAuxHeaterSsr, kAnalogModule, 6, "aux heater SSR", "DAC channel", "conducts from 5 V"},
    {kMainHeaterTemperature, kDigitalModule, 0, "main heater temperature", "input",
     "analog count, 14-bit"},
    {kSupplyFloat, kDigitalModule, 2, "supply float", "input", ""},
    {kFlushFloat, kDigitalModule, 4, "flush float", "input", ""},
    {kLiftUpSwitch, kDigitalModule, 6, "lift up switch", "input", ""},
    {kLiftWipeSwitch, kDigitalModule, 8, "lift wipe switch", "input", ""},
    {kLiftDownSwitch, kDigitalModule, 10, "lift down switch", "input", ""},
    {kHomeSwitch, kDigitalModule, 12, "home switch", "input", ""},
    {kLimitSwitch, kDigitalModule, 14, "limit switch", "input", ""},
    {kMainHeaterSsr, kDigitalModule, 0, "main heater SSR", "output", ""},
    {kBypassValve, kDigitalModule, 2, "bypass valve", "output", ""},
    {kFluidTemperature, kControllerAnalogInput, 0, "fluid temperature", "analog input", "10-bit"},
    {kAuxHeaterTemperature, kControllerAnalogInput, 4, "aux heater temperature", "analog input",
     "10-bit"},
    {kHeaterSupply, kControllerRelay, 0, "heater supply", "relay", "pin `i`"},
};

constexpr bool onModule(Signal s) {
  return kWires[s].device == kAnalogModule || kWires[s].device == kDigitalModule;
}

// Index of station s's modules among the modules of their kind (the channel map's `exp`).
constexpr int moduleIndex(int station) {
  return station / QELO_STATIONS_PER_MODULE;
}

// The stations the modules of index k serve: firstStation(k) up to, not including, endStation(k).
constexpr int firstStation(int module) {
  return module * QELO_STATIONS_PER_MODULE;
}
constexpr int endStation(int module) {
  return firstStation(module + 1) < kStations ? firstStation(module + 1) : kStations;
}

// Chain position of the module that carries signal s of a station.
constexpr int modulePosition(Signal s, int station) {
  return (kWires[s].device == kDigitalModule ? kFirstDigitalPosition : kFirstAnalogPosition) +
         moduleIndex(station);
}

// Channel of signal s of a station on its device (module channel, analog input or relay).
constexpr int channel(Signal s, int station) {
  return kWires[s].first + (onModule(s) ? station % QELO_STATIONS_PER_MODULE : station);
}

// Print bar n (1..kPrintBars).
constexpr int liftAxis(int bar) {
  return 2 * bar - 1;
}
constexpr int trayAxis(int bar) {
  return 2 * bar;
}
constexpr int barActuator(int bar) {
  return bar;
}
constexpr int barStation(int bar) {
  return bar - 1;
}

// The motion drivers on the controller's I2C bus (the expansion chain's bus, whose modules
// answer at 0x0B and on): a Tic stepper driver per axis, two per print bar, and a Simple Motor
// Controller per actuator, one per print bar, each at consecutive 7-bit addresses.
constexpr int kStepperAxes = trayAxis(kPrintBars);
constexpr int kActuators = barActuator(kPrintBars);
const int kFirstTicAddress = 32;
const int kFirstSmcAddress = 40;

// Bus address of stepper axis 1..kStepperAxes's driver, and of actuator 1..kActuators's.
constexpr int ticBusAddress(int axis) {
  return kFirstTicAddress + axis - 1;
}
constexpr int smcBusAddress(int actuator) {
  return kFirstSmcAddress + actuator - 1;
}

static_assert(ticBusAddress(kStepperAxes) < kFirstSmcAddress,
              "the actuators' addresses follow the stepper drivers'");
static_assert(kFirstTicAddress >= 0x10 && smcBusAddress(kActuators) <= 0x77,
              "the drivers sit at ordinary 7-bit addresses, above the expansion modules'");

// Start-up sends its speed and acceleration to stepper axes 1..kStartupMotionAxes: the lift and
// tray axes of print bars 1 and 2.
constexpr int kStartupMotionAxes = trayAxis(2);

// The table is in signal order, and no two signals of a station share a channel of a device.
constexpr bool tableInOrder() {
  for (int s = 0; s < kSignalCount; ++s) {
    if (kWires[s].signal != s) return false;
  }
  return true;
}

// The set of channels a signal's channel is counted in: the analog module's I/O channels (ADC and
// DAC) and its PWM outputs, the digital module's inputs and outputs, the controller's analog
// inputs and relays.
constexpr int channelSet(Signal s) {
  return kWires[s].device == kAnalogModule    ? (kWires[s].port[0] == 'P' ? 1 : 0)
         : kWires[s].device == kDigitalModule ? (kWires[s].port[0] == 'o' ? 3 : 2)
                                              : 4 + static_cast<int>(kWires[s].device);
}

constexpr bool channelsDistinct() {
  for (int st = 0; st < kStations; ++st) {
    for (int a = 0; a < kSignalCount; ++a) {
      for (int b = a + 1; b < kSignalCount; ++b) {
        const Signal sa = static_cast<Signal>(a), sb = static_cast<Signal>(b);
        if (channelSet(sa) == channelSet(sb) && modulePosition(sa, st) == modulePosition(sb, st) &&
            channel(sa, st) == channel(sb, st))
          return false;
      }
    }
  }
  return true;
}

// Every signal of every station that sits on a module finds a module of its kind at the chain
// position the rule gives.
constexpr bool chainServesEveryStation() {
  for (int st = 0; st < kStations; ++st) {
    for (int s = 0; s < kSignalCount; ++s) {
      const Signal sig = static_cast<Signal>(s);
      if (!onModule(sig)) continue;
      const int p = modulePosition(sig, st);
      if (p < 0 || p >= kModulePositions || kChain[p] != kWires[s].device) return false;
    }
  }
  return true;
}

static_assert(tableInOrder(), "the wiring table lists the signals in their order");
static_assert(chainServesEveryStation(), "a station's module is missing from the chain");
static_assert(channelsDistinct(), "two signals of a station on one channel");
static_assert(channel(kHeaterSupply, kStations - 1) < QELO_RELAY_COUNT,
              "every station needs a heater watchdog relay");
static_assert(channel(kAuxHeaterTemperature, kStations - 1) < QELO_ANALOG_INPUT_COUNT,
              "every station needs two of the controller's analog inputs");

}  // namespace qelo_wiring
