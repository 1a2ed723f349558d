// How the command protocol reads request members: presence, and the number and text
// conversions every stage shares.
#pragma once

#include <ArduinoJson.h>
#include <stdint.h>

#include <string>

// True when the request object has a member of that name, whatever its value (null included).
inline bool hasMember(const JsonDocument& doc, const char* key, JsonVariantConst* out) {
  JsonVariantConst v = doc[key];
  if (!v.is<JsonVariantConst>()) return false;
  *out = v;
  return true;
}

// A number as itself, a string as the number it spells (else 0), true/false as 1/0, else 0.
inline double jsonToDouble(JsonVariantConst v) {
  return v.as<double>();
}

// As jsonToDouble, a fraction truncated toward zero; outside the 32-bit range 0.
inline int32_t jsonToInt32(JsonVariantConst v) {
  return v.as<int32_t>();
}

// A string as itself; any other value as its compact JSON text (null gives "null").
inline std::string jsonToText(JsonVariantConst v) {
  return v.as<std::string>();
}
