// A simulated-machine file for the layer tests: compiled with the simulator's include path, it
// builds as it is and fails on any of the twin or firmware includes the PROBE_ macros select.
#if defined(PROBE_TWIN)
#include "twin/run/runner.h"
#elif defined(PROBE_CORE)
#include "core/channel_map.h"
#elif defined(PROBE_MOTION)
#include "motion/QELO_STEPPER_R1.h"
#else
#include "config/QELO_WIRING.h"
#include "sim/machine/machine.h"
#endif
