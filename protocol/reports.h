// Report stage of the dispatcher: a request with "GET" gets one object holding the keys its
// selector names (a group, one key or "ALL"), in a fixed order.
#pragma once

#include <ArduinoJson.h>
#include <stdint.h>

#include <string>

#include "config/QELO_HARDWARE.h"

// v rounded half away from zero to 32 bits, saturating; NaN or infinite gives the fallback.
int32_t safeRoundedJsonState(double v, int32_t fallback = QELO_INVALID_READING);

// Fills doc (cleared first) with the keys `selector` names, in report order, without sending.
void buildReport(JsonDocument& doc, const std::string& selector);

// Builds the report into the request document (cleared first) and sends it; nothing when the
// request has no "GET".
void Do_Report(JsonDocument& doc);
