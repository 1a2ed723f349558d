// What the target layer's parts tell each other.
#pragma once

#include <stdint.h>

namespace target {

uint32_t stackSize();
uint32_t stackUsed();
// Highest heap use (bytes above the start of the heap) since start.
uint32_t heapPeak();

}  // namespace target
