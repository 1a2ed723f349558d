// A fixture of the rooms check: a higher room, including the core rightly.
#pragma once

#include "core/image.h"
