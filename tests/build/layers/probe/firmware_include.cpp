// A firmware file for the layer tests: compiled with the firmware's include path, it builds as
// it is and fails on any of the host-only includes the PROBE_ macros select.
#if defined(PROBE_SIM)
#include "sim/plant/plant.h"
#elif defined(PROBE_TWIN)
#include "twin/run/runner.h"
#elif defined(PROBE_HOST)
#include "platform/host/clock.h"
#else
#include "app/controller.h"
#include "io/QELO_CLASSES.h"
#include "protocol/reports.h"
#endif
