// Arduino core as the firmware uses it on the controller (host stand-in): the core API, the
// controller's pins and its serial port. Mbed OS services come with mbed.h, not with this header.
#pragma once

#include "api/ArduinoAPI.h"

using namespace arduino;  // NOLINT: the core's own header does the same

#include "Serial.h"
#include "pins_arduino.h"
