// A fixture of the rooms check: motion/ reaching into process/, a folder of its own room (line 5).
#include "config/counts.h"
#include "core/image.h"
#include "motion/axis.h"
#include "process/modes.h"
