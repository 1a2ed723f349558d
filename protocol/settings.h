// Settings stage of the dispatcher: applies every settings key the request holds, in a fixed
// order, and stores each persisted value at once.
#pragma once

#include <ArduinoJson.h>

void Do_Settings(const JsonDocument& request);
