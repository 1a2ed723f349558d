// A fixture of the rooms check: core/ reaching up into process/ (line 7), beside two rightful
// includes and a commented-out one that the check must pass over.
#pragma once

#include "config/counts.h"
#include "io/channel.h"
#include "process/modes.h"
// #include "process/modes.h"
