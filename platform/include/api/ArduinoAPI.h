// Main include of the Arduino core API.
#pragma once

#include "api/IPAddress.h"
#include "api/Print.h"
#include "api/Stream.h"

#include <math.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/Common.h"
#include "api/Compat.h"
