// Action stage of the dispatcher: the families selected by "id".
#pragma once

#include <ArduinoJson.h>
#include <stdint.h>

#include <string>

// The request envelope. Texts count only as JSON strings, numbers only as JSON integers that
// fit 32 bits; anything else reads as "" or 0.
struct RequestEnvelope {
  std::string id;
  std::string cmd;
  int32_t axis;
  int32_t value;
};

RequestEnvelope readEnvelope(const JsonDocument& request);

// Runs the action the envelope selects. True when the request ends here (print-bar motion,
// stepper and actuator families, or an invalid station for "ids").
bool Do_Action(const RequestEnvelope& env, const char* line);
