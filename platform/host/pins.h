// Host view of the controller's own pins: modes, driven levels and analog input counts.
#pragma once

#include <cstdint>

namespace host {

constexpr int kPinCount = 256;
constexpr int kPinUnset = -1;

int pinModeOf(int pin);  // kPinUnset until pinMode() was called
int pinLevel(int pin);   // last level written with digitalWrite
void setDigitalInput(int pin, int level);
// Analog inputs 0..7 (the firmware may name them 0..7 or A0..A7), in counts 0..1023.
void setAnalogInput(int channel, int counts);
int analogInputCounts(int channel);
void resetPins();  // power-up state: every pin unset and low

}  // namespace host
