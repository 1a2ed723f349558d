// Host stand-in for ArduinoJson 7: the subset the firmware uses, with the library's observable
// behaviour (grammar, errors, conversions, member order, text forms). Backed by nlohmann::json.
#pragma once

// The backing library names template parameters A1, A2: keep the core's analog pin macros out of
// its way, whichever header came first.
#pragma push_macro("A1")
#pragma push_macro("A2")
#undef A1
#undef A2
#include "ArduinoJson/Core.hpp"
#include "ArduinoJson/Error.hpp"
#include "ArduinoJson/Numbers.hpp"
#include "ArduinoJson/Variant.hpp"
#include "ArduinoJson/Document.hpp"
#include "ArduinoJson/Deserialize.hpp"
#include "ArduinoJson/Serialize.hpp"
#pragma pop_macro("A2")
#pragma pop_macro("A1")

using namespace ArduinoJson;  // NOLINT: the library's Arduino header does the same
