/*
 * Keeps the simulated pins in one static table that both sides share: the host functions set
 * inputs and inspect outputs, while the Arduino calls below them serve the firmware. Digital
 * writes and host-set inputs land in the same level array, so the last one wins. Nothing here
 * locks the table.
 */
#include "platform/host/pins.h"

#include "Arduino.h"

namespace host {
namespace {

const int kAnalogInputs = static_cast<int>(NUM_ANALOG_INPUTS);

struct PinTable {
  int mode[kPinCount];
  int level[kPinCount];
  int analog[kAnalogInputs];
  // The empty initializers matter: before C++20 a constexpr constructor must initialize every
  // member before reset() assigns them.
  constexpr PinTable() : mode(), level(), analog() { reset(); }
  constexpr void reset() {
    for (int i = 0; i < kPinCount; ++i) {
      mode[i] = kPinUnset;
      level[i] = LOW;
    }
    for (int& a : analog) a = 0;
  }
};

// Constant-initialized: no guard on every pin access, and ready before any constructor runs.
PinTable thePins;
static_assert((PinTable(), true), "the pin table must be built at compile time");

PinTable& pins() {
  return thePins;
}

bool valid(int pin) {
  return pin >= 0 && pin < kPinCount;
}

// The firmware names the analog inputs 0..7 or A0..A7.
int analogChannel(int pin) {
  if (pin >= 0 && pin < kAnalogInputs) return pin;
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
// Counts are clamped to 0..1023, so 1500 is stored as 1023; an invalid channel is ignored.
void setAnalogInput(int channel, int counts) {
  if (channel < 0 || channel >= kAnalogInputs) return;
  if (counts < 0) counts = 0;
  if (counts > 1023) counts = 1023;
  pins().analog[channel] = counts;
}
int analogInputCounts(int channel) {
  return channel >= 0 && channel < kAnalogInputs ? pins().analog[channel] : -1;
}
void resetPins() {
  pins().reset();
}

}  // namespace host

// Stores only the mode: INPUT_PULLUP does not raise the level.
void pinMode(pin_size_t pin, PinMode mode) {
  if (host::valid(pin)) host::pins().mode[pin] = mode;
}

// As the controller's port pins: any level but LOW drives the pin high.
void digitalWrite(pin_size_t pin, PinStatus value) {
  if (host::valid(pin)) host::pins().level[pin] = value != LOW ? HIGH : LOW;
}

PinStatus digitalRead(pin_size_t pin) {
  return host::pinLevel(pin) ? HIGH : LOW;
}

// Pins 3 and A3 both read channel 3; an unmapped pin gives -1.
int analogRead(pin_size_t pin) {
  int ch = host::analogChannel(pin);
  return ch < 0 ? -1 : host::pins().analog[ch];
}
