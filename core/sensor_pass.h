// Decides whether this scan cycle takes a sensor pass: at least `period` ms since the last
// one, as an unsigned 32-bit difference so that millis() wrapping around changes nothing.
#pragma once

#include <stdint.h>

inline bool sensorPassDue(uint32_t now, uint32_t* lastPassMs, int period) {
  if (static_cast<uint32_t>(now - *lastPassMs) < static_cast<uint32_t>(period)) return false;
  *lastPassMs = now;
  return true;
}
