// What the controller and its expansion chain offer the stations, checked against
// NUM_STATIONS so that a station the hardware cannot serve fails the build; and the marker of
// a state that holds no valid reading.
#pragma once

#include "config/QELO_CONFIG.h"

// The controller's own relays (one heater watchdog relay per station) and analog inputs (a
// fluid and an aux heater probe per station); analog modules and digital modules on the
// chain, each serving two stations.
#define QELO_RELAY_COUNT 4
#define QELO_ANALOG_INPUT_COUNT 8
#define QELO_MODULE_COUNT 2
#define QELO_STATIONS_PER_MODULE 2

static_assert(NUM_STATIONS <= QELO_RELAY_COUNT, "every station needs a heater watchdog relay");
static_assert(2 * NUM_STATIONS <= QELO_ANALOG_INPUT_COUNT,
              "every station needs two of the controller's analog inputs");
static_assert(NUM_STATIONS <= QELO_MODULE_COUNT * QELO_STATIONS_PER_MODULE,
              "every station needs its channels on an analog and on a digital module");

// 999.0 in a temperature or pressure state, 999 in a switch state: the module behind it is
// absent or the probe reads below its zero point. Reports show it for a value that is not a
// number.
const int QELO_INVALID_READING = 999;
