// A fixture of the rooms check: a lower room, included rightly.
#pragma once

#include "config/counts.h"
