/*
 * Turns pin and module readings into the values callers use. The analog channels inherit the
 * moving mean, so each successful read() puts one sample into that object's own window and returns
 * the new mean, while the digital input is passed on unfiltered. Expansion channels look up their
 * module on every call and return the invalid reading when it is absent, leaving the window
 * untouched. initHardware() comes first, because it stores the numbers read() uses.
 */
#include <Arduino.h>
#include <OptaBlue.h>

#include "io/QELO_CLASSES.h"
#include "io/module_access.h"

int NumSamples_SETPOINT = 5;

using qelo_io::analogModule;
using qelo_io::digitalModule;
using qelo_io::present;

namespace {

// Must equal the declared length of readings[]; the window itself stops at MaxReadings, 490.
const int kSlots = 500;

}  // namespace

// ---------------------------------------------------------------- movingAverageObject

movingAverageObject::movingAverageObject()
    : MaxReadings(490), numReadings(1), readIndex(0), total(0.0f) {
  for (int i = 0; i < kSlots; ++i) readings[i] = 0.0f;
}

void movingAverageObject::setNumReadings(int n) {
  if (n < 1) n = 1;
  if (n > MaxReadings) n = MaxReadings;
  if (n == numReadings) return;
  // A window that shrinks drops the slots past its end, so the sum holds exactly the slots in
  // use; one that grows starts its new slots empty.
  numReadings = n;
  for (int i = n; i < kSlots; ++i) readings[i] = 0.0f;
  // Summing afresh also drops any rounding error the running sum had gathered.
  total = 0.0f;
  for (int i = 0; i < n; ++i) total += readings[i];
  // Shrinking from 10 to 5 with readIndex at 7 would otherwise store the next sample outside the
  // window.
  if (readIndex >= n) readIndex = 0;
}

float movingAverageObject::getMovingAverage(float aReading) {
  // Swaps the oldest sample for the new one without a loop. Empty slots count as zeros: with 5
  // slots, a first reading of 100 returns 20.
  total = total - readings[readIndex] + aReading;
  readings[readIndex] = aReading;
  readIndex = (readIndex + 1) % numReadings;
  return total / numReadings;
}

void movingAverageObject::reset() {
  for (int i = 0; i < kSlots; ++i) readings[i] = 0.0f;
  total = 0.0f;
  readIndex = 0;
}

// ---------------------------------------------------------------- analogInput

analogInput::analogInput() : pin(0) {}

void analogInput::initHardware(int aPin) {
  pin = aPin;
  pinMode(pin, INPUT);
}

float analogInput::read() {
  return getMovingAverage(static_cast<float>(analogRead(pin)));
}

// ---------------------------------------------------------------- adcInput_ANALOG_EXP

adcInput_ANALOG_EXP::adcInput_ANALOG_EXP() : exp(0), pin(0) {}

void adcInput_ANALOG_EXP::initHardware(int aExp, int aPin) {
  exp = aExp;
  pin = aPin;
  Opta::AnalogExpansion* m = analogModule(exp);
  if (present(m)) {
    m->beginChannelAsAdc(static_cast<uint8_t>(pin), OA_VOLTAGE_ADC, true, false, false, 0);
  }
}

float adcInput_ANALOG_EXP::read() {
  Opta::AnalogExpansion* m = analogModule(exp);
  if (!present(m)) return QELO_INVALID_READING;
  return getMovingAverage(static_cast<float>(m->analogRead(static_cast<uint8_t>(pin), true)));
}

// ---------------------------------------------------------------- adcInput_DIGITAL_EXP

adcInput_DIGITAL_EXP::adcInput_DIGITAL_EXP() : exp(0), pin(0) {}

void adcInput_DIGITAL_EXP::initHardware(int aExp, int aPin) {
  exp = aExp;
  pin = aPin;
}

float adcInput_DIGITAL_EXP::read() {
  Opta::DigitalStSolidExpansion* m = digitalModule(exp);
  if (!present(m)) return QELO_INVALID_READING;
  return getMovingAverage(static_cast<float>(m->analogRead(static_cast<uint8_t>(pin), true)));
}

// ---------------------------------------------------------------- digitalInput_EXP

digitalInput_EXP::digitalInput_EXP() : invert(0), exp(0), pin(0), state(0) {}

void digitalInput_EXP::initHardware(int aExp, int aPin) {
  exp = aExp;
  pin = aPin;
}

int digitalInput_EXP::read() {
  Opta::DigitalStSolidExpansion* m = digitalModule(exp);
  if (!present(m)) return QELO_INVALID_READING;
  // Fetched explicitly, since the false below tells digitalRead() not to update.
  m->updateDigitalInputs();
  const int level = m->digitalRead(static_cast<uint8_t>(pin), false);
  // Inversion applies only to a real level; the invalid reading has already returned.
  if (invert != 0) return level ? 0 : 1;
  return level;
}
