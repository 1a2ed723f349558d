// JSON motion command lines: one line, one stepper or actuator operation.
#include <ArduinoJson.h>
#include <string.h>

#include "motion/stepper_internal.h"

namespace {

// Jog distance in host units when "value" is missing, not an integer, or 0.
const int32_t kDefaultJog = 500;

// "axis" and "value" count only as 32-bit signed integers; anything else is missing.
int32_t intOrZero(JsonVariantConst v) {
  // A missing actuator axis therefore becomes 0, which validActuatorAxis() refuses.
  return v.is<int32_t>() ? v.as<int32_t>() : 0;
}

// Without this, a speed of -1 would convert to 4294967295 instead of 0.
uint32_t nonNegative(int32_t v) {
  return v < 0 ? 0u : static_cast<uint32_t>(v);
}

void printUnsupported(const char* family, const char* cmd) {
  if (!stepperConsoleOpen()) return;
  Serial.print("[QELO_STEPPER] Unsupported ");
  Serial.print(family);
  Serial.print(" command: ");
  Serial.println(cmd);
}

bool runActuatorCommand(uint8_t axis, const char* cmd) {
  // Checked before the command name, so a bad axis returns false without an "Unsupported" message.
  if (!validActuatorAxis(axis)) return false;
  if (strcmp(cmd, "extend") == 0) return actuatorExtend(axis);
  if (strcmp(cmd, "retract") == 0) return actuatorRetract(axis);
  if (strcmp(cmd, "stop") == 0) return actuatorStop(axis);
  printUnsupported("actuator", cmd);
  return false;
}

// Names must match exactly, including case. The result is that of the axis operation called.
bool runStepperCommand(uint8_t axis, const char* cmd, int32_t value) {
  if (!validAxis(axis)) return false;
  if (strcmp(cmd, "setSpeed") == 0) return stepperSetSpeed(axis, nonNegative(value));
  if (strcmp(cmd, "setAccel") == 0) return stepperSetAccel(axis, nonNegative(value));
  if (strcmp(cmd, "moveTo") == 0) return stepperMoveTo(axis, value);
  if (strcmp(cmd, "move") == 0) return stepperMoveRelative(axis, value);
  // Ignores "value": the current position always becomes 0.
  if (strcmp(cmd, "zero") == 0) return stepperZero(axis, 0);
  if (strcmp(cmd, "stop") == 0) return stepperStop(axis);
  if (strcmp(cmd, "estop") == 0) return stepperEStop(axis);
  if (strcmp(cmd, "home+") == 0) return stepperHomePlus(axis);
  if (strcmp(cmd, "home-") == 0) return stepperHomeMinus(axis);
  // Only 0 is replaced by the default; a negative value is passed on with its sign.
  if (strcmp(cmd, "jog+") == 0) return stepperJogPlus(axis, value != 0 ? value : kDefaultJog);
  if (strcmp(cmd, "jog-") == 0) return stepperJogMinus(axis, value != 0 ? value : kDefaultJog);
  if (strcmp(cmd, "energize") == 0) return stepperEnergize(axis);
  if (strcmp(cmd, "deenergize") == 0) return stepperDeenergize(axis);
  if (strcmp(cmd, "exitSafeStart") == 0) return stepperExitSafeStart(axis);
  if (strcmp(cmd, "clearError") == 0) return stepperClearDriverError(axis);
  if (strcmp(cmd, "clearDriverError") == 0) return stepperClearDriverError(axis);
  printUnsupported("stepper", cmd);
  return false;
}

}  // namespace

// True only when the chosen operation reports success. An empty line, bad JSON, an unknown id or
// command and a refused axis all give false.
bool i2cSendLine(const char* line) {
  if (line == nullptr || line[0] == '\0') return false;

  JsonDocument doc;
  DeserializationError err = deserializeJson(doc, line);
  if (err) {
    if (stepperConsoleOpen()) {
      Serial.print("[QELO_STEPPER] JSON parse failed: ");
      Serial.println(line);
    }
    return false;
  }

  // The fallback covers absent and non-string fields, so strcmp() never receives null. Both
  // pointers may refer to text held by doc, which must outlive the calls below.
  const char* id = doc["id"] | "";
  const char* cmd = doc["cmd"] | "";
  const uint8_t axis = static_cast<uint8_t>(intOrZero(doc["axis"]));
  const int32_t value = intOrZero(doc["value"]);

  // The id picks the axis family, as axis 1 exists in both. An unknown id prints nothing, unlike
  // an unknown command.
  if (strcmp(id, "actuator") == 0) return runActuatorCommand(axis, cmd);
  if (strcmp(id, "stepper") == 0) return runStepperCommand(axis, cmd, value);
  return false;
}
