// Host stand-in for ArduinoJson 7: the subset the firmware uses, with the library's observable
// behaviour (grammar, errors, conversions, member order, text forms). Backed by nlohmann::json.
#pragma once

#include "ArduinoJson/Core.hpp"
#include "ArduinoJson/Error.hpp"
#include "ArduinoJson/Numbers.hpp"
#include "ArduinoJson/Variant.hpp"
#include "ArduinoJson/Document.hpp"
#include "ArduinoJson/Deserialize.hpp"
#include "ArduinoJson/Serialize.hpp"

using namespace ArduinoJson;  // NOLINT: the library's Arduino header does the same
