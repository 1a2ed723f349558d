// A fixture of the rooms check: the core.
#pragma once

#include "config/counts.h"
