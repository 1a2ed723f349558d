/*
 * Storage behind the module pointers that channel objects look up by index.
 */
#include "io/expansion_modules.h"

Opta::AnalogExpansion myAnalogExpansion[QELO_MODULE_COUNT];
Opta::DigitalStSolidExpansion myDigitalExpansion[QELO_MODULE_COUNT];
