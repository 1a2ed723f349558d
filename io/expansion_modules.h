// The bound expansion modules the channel objects reach: declared and defined in io/, below the
// channel map, so that io/ never includes or needs core/.
#pragma once

#include <OptaBlue.h>

#include "config/QELO_HARDWARE.h"

// Analog modules at chain positions 0 and 1; solid-state digital modules at positions 2 and 3
// (config/QELO_WIRING.h). Bound by the controller's start-up.
extern Opta::AnalogExpansion myAnalogExpansion[QELO_MODULE_COUNT];
extern Opta::DigitalStSolidExpansion myDigitalExpansion[QELO_MODULE_COUNT];
