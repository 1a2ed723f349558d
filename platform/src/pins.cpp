#include "platform/host/pins.h"

#include "Arduino.h"

namespace host {
namespace {

struct PinTable {
  int mode[kPinCount];
  int level[kPinCount];
  int analog[NUM_ANALOG_INPUTS];
  PinTable() { reset(); }
  void reset() {
    for (int i = 0; i < kPinCount; ++i) {
      mode[i] = kPinUnset;
      level[i] = LOW;
    }
    for (int& a : analog) a = 0;
  }
};

PinTable& pins() {
  static PinTable t;
  return t;
}

bool valid(int pin) {
  return pin >= 0 && pin < kPinCount;
}

// The firmware names the analog inputs 0..7 or A0..A7.
int analogChannel(int pin) {
  if (pin >= 0 && pin < NUM_ANALOG_INPUTS) return pin;
  if (pin >= A0 && pin <= A7) return pin - A0;
  return -1;
}

}  // namespace

int pinModeOf(int pin) {
  return valid(pin) ? pins().mode[pin] : kPinUnset;
}
int pinLevel(int pin) {
  return valid(pin) ? pins().level[pin] : LOW;
}
void setDigitalInput(int pin, int level) {
  if (valid(pin)) pins().level[pin] = level ? HIGH : LOW;
}
void setAnalogInput(int channel, int counts) {
  if (channel < 0 || channel >= NUM_ANALOG_INPUTS) return;
  if (counts < 0) counts = 0;
  if (counts > 1023) counts = 1023;
  pins().analog[channel] = counts;
}
int analogInputCounts(int channel) {
  return channel >= 0 && channel < NUM_ANALOG_INPUTS ? pins().analog[channel] : -1;
}
void resetPins() {
  pins().reset();
}

}  // namespace host

void pinMode(int pin, int mode) {
  if (host::valid(pin)) host::pins().mode[pin] = mode;
}

void digitalWrite(int pin, int value) {
  if (host::valid(pin)) host::pins().level[pin] = value ? HIGH : LOW;
}

int digitalRead(int pin) {
  return host::pinLevel(pin);
}

int analogRead(int pin) {
  int ch = host::analogChannel(pin);
  return ch < 0 ? -1 : host::pins().analog[ch];
}
