#include <Arduino.h>
#include <OptaBlue.h>

#include "io/QELO_CLASSES.h"
#include "io/module_access.h"

using qelo_io::analogModule;
using qelo_io::digitalModule;
using qelo_io::present;

namespace {

const uint8_t kFirstPwmChannel = 8;

double clampSpeed(double s) {
  if (s < 0.0) return 0.0;
  if (s > 100.0) return 100.0;
  return s;
}

}  // namespace

// ---------------------------------------------------------------- digitalOutput_EXP

digitalOutput_EXP::digitalOutput_EXP() : pin(0), exp(0), state(0) {}

void digitalOutput_EXP::initHardware(int aExp, int aPin) {
  exp = aExp;
  pin = aPin;
}

void digitalOutput_EXP::write(int aStatus) {
  state = aStatus;
  Opta::DigitalStSolidExpansion* m = digitalModule(exp);
  if (!m) return;
  // The module object does nothing while its module is absent.
  m->digitalWrite(pin, aStatus != 0 ? HIGH : LOW, false);
  m->updateDigitalOutputs();
}

// ---------------------------------------------------------------- pwmOutput_EXP

pwmOutput_EXP::pwmOutput_EXP()
    : exp(0),
      pin(0),
      state(0),
      speed(0.0),
      maxPulse(10000),
      pulse(10000),
      period(20000),
      offTime(10000),
      unsent(0) {}

void pwmOutput_EXP::initHardware(int aExp, int aPin) {
  exp = aExp;
  pin = aPin;
}

void pwmOutput_EXP::write(double aSpeed) {
  const double s = clampSpeed(aSpeed);
  if (s == speed && !unsent) return;
  speed = s;
  float mapped = static_cast<float>(maxPulse * speed / 100.0);
  if (mapped < 0.0f) mapped = 0.0f;
  if (mapped > maxPulse) mapped = maxPulse;
  uint16_t newPulse = static_cast<uint16_t>(mapped);
  // The module takes a pulse only when it is shorter than the period.
  if (newPulse >= period) newPulse = period > 0 ? static_cast<uint16_t>(period - 1) : 0;
  pulse = newPulse;
  Opta::AnalogExpansion* m = analogModule(exp);
  if (!present(m)) {
    // Recorded, not delivered: a module back from a drop-out still runs what it had, so the
    // speed goes out with the next write once it answers, unchanged or not.
    unsent = m ? 1 : 0;
    return;
  }
  unsent = 0;
  const uint8_t ch = static_cast<uint8_t>(pin + kFirstPwmChannel);
  if (speed > 0.0) {
    m->setPwm(ch, period, pulse);
    state = 1;
  } else {
    m->setPwm(ch, period, 0);
    state = 0;
  }
}

// ---------------------------------------------------------------- solenoidPump_EXP

solenoidPump_EXP::solenoidPump_EXP()
    : exp(0),
      pin(0),
      state(0),
      speed(0.0),
      maxPulse(10000),
      offTime(10000),
      deadband(45.0f),
      unsent(0) {}

void solenoidPump_EXP::initHardware(int aExp, int aPin) {
  exp = aExp;
  pin = aPin;
}

void solenoidPump_EXP::write(double aSpeed) {
  const double s = clampSpeed(aSpeed);
  if (s == speed && !unsent) return;
  speed = s;
  Opta::AnalogExpansion* m = analogModule(exp);
  if (!present(m)) {
    unsent = m ? 1 : 0;  // as for pwmOutput_EXP
    return;
  }
  unsent = 0;
  uint16_t pulse = 0;
  if (speed > 0.0) {
    const double low = static_cast<double>(deadband) / 100.0 * maxPulse;
    const float mapped = static_cast<float>(low + (maxPulse - low) * speed / 100.0);
    pulse = static_cast<uint16_t>(mapped < maxPulse ? mapped : maxPulse);
  }
  // Fixed gap between pulses: the pulse rate falls as the speed rises.
  const uint16_t periodUs = static_cast<uint16_t>(pulse + offTime);
  m->setPwm(static_cast<uint8_t>(pin + kFirstPwmChannel), periodUs, pulse);
  state = pulse != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- dacOutput_EXP

dacOutput_EXP::dacOutput_EXP() : exp(0), pin(0), state(0), voltage(0.0), unsent(0) {}

void dacOutput_EXP::initHardware(int aExp, int aPin) {
  exp = aExp;
  pin = aPin;
  Opta::AnalogExpansion* m = analogModule(exp);
  if (present(m)) {
    m->beginChannelAsDac(static_cast<uint8_t>(pin), OA_VOLTAGE_DAC, true, false, OA_SLEW_RATE_0);
  }
}

void dacOutput_EXP::write(double aVoltage) {
  Opta::AnalogExpansion* m = analogModule(exp);
  if (!present(m)) {
    // Nothing recorded; the module may come back holding another voltage than the one recorded.
    unsent = m ? 1 : 0;
    return;
  }
  if (aVoltage == voltage && !unsent) return;
  unsent = 0;
  voltage = aVoltage;
  state = aVoltage != 0.0 ? 1 : 0;
  m->pinVoltage(static_cast<uint8_t>(pin), static_cast<float>(aVoltage), true);
}

// ---------------------------------------------------------------- relayOutput

relayOutput::relayOutput()
    : invert(0), pin(0), RELAY_PINS{0, 1, 2, 3}, LED_PINS{7, 9, 8, 153}, state(0) {}

void relayOutput::initHardware(int aPin) {
  pin = aPin;
  if (pin < 0 || pin > 3) return;
  pinMode(RELAY_PINS[pin], OUTPUT);
  pinMode(LED_PINS[pin], OUTPUT);
}

void relayOutput::write(int aValue) {
  state = aValue;
  if (pin < 0 || pin > 3) return;
  if (invert == 0) {
    // Any non-zero value closes the relay; the pin is given a level, never a raw number.
    const PinStatus level = aValue != 0 ? HIGH : LOW;
    digitalWrite(RELAY_PINS[pin], level);
    digitalWrite(LED_PINS[pin], level);
  } else {
    const int level = aValue == 0 ? HIGH : LOW;
    digitalWrite(RELAY_PINS[pin], level);
    digitalWrite(LED_PINS[pin], level);
  }
}
