// Compatibility overloads of the Arduino core API: pin mode and level given as plain integers.
#pragma once

#include "api/Common.h"

namespace arduino {

inline void pinMode(pin_size_t pinNumber, int mode) {
  ::pinMode(pinNumber, static_cast<PinMode>(mode));
}

inline void digitalWrite(pin_size_t pinNumber, int status) {
  ::digitalWrite(pinNumber, static_cast<PinStatus>(status));
}

}  // namespace arduino
