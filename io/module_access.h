// How a channel object reaches its expansion module: by index 0 or 1 into the module arrays,
// with anything else reaching nothing.
#pragma once

#include "io/expansion_modules.h"

namespace qelo_io {

const int kModuleCount = QELO_MODULE_COUNT;

inline Opta::AnalogExpansion* analogModule(int exp) {
  return exp >= 0 && exp < kModuleCount ? &myAnalogExpansion[exp] : nullptr;
}

inline Opta::DigitalStSolidExpansion* digitalModule(int exp) {
  return exp >= 0 && exp < kModuleCount ? &myDigitalExpansion[exp] : nullptr;
}

inline bool present(Opta::Expansion* m) {
  return m && static_cast<bool>(*m);
}

}  // namespace qelo_io
