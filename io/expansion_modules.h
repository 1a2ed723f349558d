// The bound expansion modules the channel objects reach: declared here, below the channel map,
// so that io/ never includes core/.
#pragma once

#include <OptaBlue.h>

// Analog modules at chain positions 0 and 1; solid-state digital modules at positions 2 and 3.
// Defined and bound by the channel map at start-up.
extern Opta::AnalogExpansion myAnalogExpansion[2];
extern Opta::DigitalStSolidExpansion myDigitalExpansion[2];
