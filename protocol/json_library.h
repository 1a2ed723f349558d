// The JSON library, kept clear of the core's analog pin macros A1 and A2, which the host build
// of the library uses as template parameter names.
#pragma once

#pragma push_macro("A1")
#pragma push_macro("A2")
#undef A1
#undef A2
#include <ArduinoJson.h>
#pragma pop_macro("A2")
#pragma pop_macro("A1")
