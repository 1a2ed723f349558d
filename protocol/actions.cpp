/*
 * Turns a request's id and cmd into device calls and process-image changes. readEnvelope takes
 * four members from the parsed document, and Do_Action hands them to the handler for the id. The
 * stepper and actuator handlers work on print-bar entry 0, while the pump and trim handlers take a
 * station from axis. The returned bool steers the caller: true ends the request, false lets its
 * settings and report stages follow.
 */
#include "protocol/actions.h"

#include <Arduino.h>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "motion/QELO_STEPPER_R1.h"
#include "protocol/persistence.h"

namespace {

const uint32_t kMoveSpeed = 2000;
const uint32_t kMoveAccel = 500;

// Without the type check the conversion would turn the number 5 into the text "5"; here it reads
// as empty.
std::string envelopeText(const JsonDocument& req, const char* key) {
  JsonVariantConst v = req[key];
  return v.is<const char*>() ? v.as<std::string>() : std::string();
}

int32_t envelopeInt(const JsonDocument& req, const char* key) {
  JsonVariantConst v = req[key];
  return v.is<int32_t>() ? v.as<int32_t>() : 0;
}

// Requests count stations from 1 and the arrays from 0, so callers subtract 1 after this check. A
// missing axis reads as 0 and is refused.
bool validStation(int32_t n) {
  return n >= 1 && n <= NUM_STATIONS;
}

// Console only while a host holds the port open.
void reportInvalid(const char* what, int32_t n) {
  if (!Serial) return;
  Serial.print(what);
  Serial.println(n);
}

void motionAction(const std::string& cmd) {
  // Clearing every flag and rewinding every step first leaves at most one sequence requested,
  // starting from its first step.
  spitCommand = false;
  printCommand = false;
  wipeCommand = false;
  spitStep = STEP_START;
  printStep = STEP_START;
  wipeStep = STEP_START;
  // Any other word cancels every requested sequence.
  if (cmd == "spit") {
    spitCommand = true;
  } else if (cmd == "print") {
    printCommand = true;
  } else if (cmd == "wipe") {
    wipeCommand = true;
  }
}

// Returns true when the request ends here.
bool idsAction(const RequestEnvelope& env) {
  const bool trim = env.cmd == "trim";
  if (!trim && env.cmd != "resetTrim") return false;
  if (!validStation(env.axis)) {
    reportInvalid("[Do_JSON] Invalid stepper axis: ", env.axis);
    return true;
  }
  const int i = env.axis - 1;
  if (trim) {
    // Window centred on the present outlet pump output.
    const double base = OutputPumpSpeed_STATE[i] - Flow_SETPOINT[i];
    // With output 55, flow setpoint 50 and value 10, base is 5 and the window is -5 to 15, that is
    // 45 to 65 once the setpoint is added back.
    PID_TRIM_LO_SETPOINT[i] = base - static_cast<double>(env.value);
    PID_TRIM_HI_SETPOINT[i] = base + static_cast<double>(env.value);
  } else {
    // The full 0 to 100 percent output range.
    PID_TRIM_LO_SETPOINT[i] = -Flow_SETPOINT[i];
    PID_TRIM_HI_SETPOINT[i] = 100.0 - Flow_SETPOINT[i];
  }
  // These texts must equal the table's key column exactly, as findKey returns null for any other.
  kvSaveValue(*keys::findKey("PID_TRIM_LO%d_SETPOINT"), i);
  kvSaveValue(*keys::findKey("PID_TRIM_HI%d_SETPOINT"), i);
  return false;
}

void actuatorAction(const RequestEnvelope& env, const char* line) {
  if (env.cmd == "safeExtend") {
    // With the tray away from position 0 the command is dropped, not forwarded.
    if (stepperGetPosition(printbarAxis[0].tray) == 0) actuatorExtend(printbarAxis[0].actuator);
    return;
  }
  i2cSendLine(line);
}

void prepareMove(uint8_t axis) {
  stepperSetSpeed(axis, kMoveSpeed);
  stepperSetAccel(axis, kMoveAccel);
}

void moveTo(uint8_t axis, int32_t position) {
  prepareMove(axis);
  stepperMoveTo(axis, position);
}

void stepperAction(const RequestEnvelope& env, const char* line) {
  const uint8_t lift = printbarAxis[0].lift;
  const uint8_t tray = printbarAxis[0].tray;
  const std::string& cmd = env.cmd;
  if (cmd == "liftUp") {
    moveTo(lift, 0);
  } else if (cmd == "liftSpit") {
    moveTo(lift, LiftSpit_SETPOINT);
  } else if (cmd == "liftDown") {
    moveTo(lift, LiftDown_SETPOINT);
  } else if (cmd == "liftWipe") {
    moveTo(lift, LiftWipe_SETPOINT);
  } else if (cmd == "liftSafeDown") {
    if (stepperGetPosition(tray) == 0) moveTo(lift, LiftDown_SETPOINT);
  } else if (cmd == "trayHome") {
    moveTo(tray, 0);
  } else if (cmd == "traySpit") {
    // Lift positions count from 0 at liftUp, so the tray goes out only while the lift's count is
    // at most the wipe setpoint: with 4000 set, 3900 passes and 4100 sends no move.
    if (stepperGetPosition(lift) <= LiftWipe_SETPOINT) moveTo(tray, TraySpit_SETPOINT);
  } else if (cmd == "trayExtend") {
    if (stepperGetPosition(lift) <= LiftWipe_SETPOINT) moveTo(tray, TrayExtend_SETPOINT);
  } else if (cmd == "allHome-") {
    prepareMove(tray);
    stepperHomeMinus(tray);
    prepareMove(lift);
    stepperHomeMinus(lift);
  } else if (cmd == "allHome+") {
    prepareMove(tray);
    stepperHomePlus(tray);
    prepareMove(lift);
    stepperHomePlus(lift);
  } else {
    i2cSendLine(line);
  }
}

// A station outside 1 to 4 touches no pump.
void sprayPumpAction(const RequestEnvelope& env) {
  if (!validStation(env.axis)) {
    reportInvalid("[Do_JSON] Invalid pump station: ", env.axis);
    return;
  }
  const int i = env.axis - 1;
  if (env.cmd == "on") {
    sprayPump[i].write(SpraySpeed_SETPOINT[i]);
    drainPump[i].write(100.0);
  } else {
    // Any cmd but "on" lands here; the drain pump is left as it is.
    sprayPump[i].write(0.0);
  }
}

void drainPumpAction(const RequestEnvelope& env) {
  if (!validStation(env.axis)) {
    reportInvalid("[Do_JSON] Invalid pump station: ", env.axis);
    return;
  }
  const int i = env.axis - 1;
  if (env.cmd == "on") {
    drainPump[i].write(100.0);
  } else {
    // The spray stops with the drain, so this command leaves no station spraying undrained.
    sprayPump[i].write(0.0);
    drainPump[i].write(0.0);
  }
}

}  // namespace

RequestEnvelope readEnvelope(const JsonDocument& req) {
  RequestEnvelope env;
  env.id = envelopeText(req, "id");
  env.cmd = envelopeText(req, "cmd");
  env.axis = envelopeInt(req, "axis");
  env.value = envelopeInt(req, "value");
  return env;
}

bool Do_Action(const RequestEnvelope& env, const char* line) {
  if (env.id == "motion") {
    motionAction(env.cmd);
    return true;
  }
  if (env.id == "ids") return idsAction(env);
  if (env.id == "actuator") {
    actuatorAction(env, line);
    return true;
  }
  if (env.id == "stepper") {
    stepperAction(env, line);
    return true;
  }
  if (env.id == "sprayPump") {
    sprayPumpAction(env);
    return false;
  }
  if (env.id == "drainPump") {
    drainPumpAction(env);
    return false;
  }
  // An unknown or absent id is no error: a line with only settings or a report request passes
  // through here.
  return false;
}
