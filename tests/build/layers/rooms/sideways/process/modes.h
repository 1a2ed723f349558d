// A fixture of the rooms check: process/ sits in the same room as motion/.
#pragma once

#include "core/image.h"
