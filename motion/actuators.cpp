// Linear actuators: one Simple Motor Controller G2 per actuator, spoken to byte by byte.
#include "config/QELO_SMC_PROTOCOL.h"
#include "motion/stepper_internal.h"

namespace {

using qelo_smc::kExitSafeStart;
using qelo_smc::kGetVariable;
using qelo_smc::kMotorForward;
using qelo_smc::kMotorReverse;
using qelo_smc::kVarErrorStatus;
using qelo_smc::kVarTargetSpeed;

// The range test must come first: actuatorIndex does not check, so axis 0 would give index 255,
// far past the four entries. The online flags start false, so the functions that send or read here
// refuse an actuator until its flag is set.
bool actuatorReady(uint8_t axis) {
  return validActuatorAxis(axis) && actuatorOnline[actuatorIndex(axis)];
}

uint8_t addressOf(uint8_t axis) {
  return actuatorAddress[actuatorIndex(axis)];
}

// Exit safe start, then full speed one way; the commanded speed changes only when the
// controller took the speed.
bool runAtFullSpeed(uint8_t axis, int16_t speed, const char* name) {
  if (!actuatorReady(axis)) return false;
  // A refused exit ends the call here, with the recorded speed unchanged and no diagnostic line
  // printed.
  if (!smcWriteCommand(axis, kExitSafeStart)) return false;
  const bool sent = smcSetMotorSpeed(axis, speed);
  if (sent) actuatorCommandedSpeed[actuatorIndex(axis)] = speed;
  printActuatorDiagnostic(axis, name, sent);
  return sent;
}

}  // namespace

static_assert(QELO_ACTUATOR_AXIS_COUNT == 4, "one address per actuator");
const uint8_t actuatorAddress[QELO_ACTUATOR_AXIS_COUNT] = {
    QELO_SMC_AXIS1_ADDR, QELO_SMC_AXIS2_ADDR, QELO_SMC_AXIS3_ADDR, QELO_SMC_AXIS4_ADDR};
bool actuatorOnline[QELO_ACTUATOR_AXIS_COUNT] = {};
// Last speed the controller acknowledged, by index; the sign is the direction. handleLimitSwitches
// takes a value above 0 as an extend, so smcSetMotorSpeed leaves the update to its callers, which
// know whether the send worked.
int16_t actuatorCommandedSpeed[QELO_ACTUATOR_AXIS_COUNT] = {};

bool validActuatorAxis(uint8_t axis) {
  return axis >= 1 && axis <= QELO_ACTUATOR_AXIS_COUNT;
}
uint8_t actuatorIndex(uint8_t axis) {
  return static_cast<uint8_t>(axis - 1);
}

bool smcWriteCommand(uint8_t axis, uint8_t command) {
  if (!actuatorReady(axis)) return false;
  Wire.beginTransmission(addressOf(axis));
  Wire.write(command);
  return Wire.endTransmission() == 0;
}

// Limits the speed to the configured range, then sends the direction as the command byte and the
// magnitude as two data bytes.
bool smcSetMotorSpeed(uint8_t axis, int16_t speed) {
  if (!actuatorReady(axis)) return false;
  int32_t s = speed;
  if (s > QELO_SMC_ACTUATOR_SPEED) s = QELO_SMC_ACTUATOR_SPEED;
  if (s < -QELO_SMC_ACTUATOR_SPEED) s = -QELO_SMC_ACTUATOR_SPEED;
  const uint8_t command = s >= 0 ? kMotorForward : kMotorReverse;
  const uint32_t magnitude = static_cast<uint32_t>(s >= 0 ? s : -s);
  Wire.beginTransmission(addressOf(axis));
  Wire.write(command);
  // The low five bits go first, then the next seven: 1000 is sent as 8 and 31, since 31 * 32 + 8 =
  // 1000. Twelve bits hold at most 4095.
  Wire.write(static_cast<uint8_t>(magnitude & 0x1F));
  Wire.write(static_cast<uint8_t>((magnitude >> 5) & 0x7F));
  return Wire.endTransmission() == 0;
}

bool smcReadVariable(uint8_t axis, uint8_t variableId, uint16_t& value) {
  if (!actuatorReady(axis)) return false;
  const uint8_t address = addressOf(axis);
  Wire.beginTransmission(address);
  Wire.write(kGetVariable);
  Wire.write(variableId);
  // Passing false ends the write with a repeated start, so the bus is not released between naming
  // the variable and reading it.
  if (Wire.endTransmission(false) != 0) return false;
  if (Wire.requestFrom(address, static_cast<size_t>(2)) != 2) return false;
  const uint8_t lo = static_cast<uint8_t>(Wire.read());
  const uint8_t hi = static_cast<uint8_t>(Wire.read());
  // The low byte arrives first: 0x34 then 0x12 gives 0x1234. On the failure paths above, value is
  // left untouched.
  value = static_cast<uint16_t>(lo | (hi << 8));
  return true;
}

bool actuatorExtend(uint8_t axis) {
  return runAtFullSpeed(axis, QELO_SMC_ACTUATOR_SPEED, "EXTEND");
}

bool actuatorRetract(uint8_t axis) {
  return runAtFullSpeed(axis, -QELO_SMC_ACTUATOR_SPEED, "RETRACT");
}

bool actuatorStop(uint8_t axis) {
  if (!actuatorReady(axis)) return false;
  const bool sent = smcSetMotorSpeed(axis, 0);
  // After a failed stop the old speed stays recorded, so an extend still counts as under way.
  if (sent) actuatorCommandedSpeed[actuatorIndex(axis)] = 0;
  printActuatorDiagnostic(axis, "STOP", sent);
  return sent;
}

void printActuatorDiagnostic(uint8_t axis, const char* command, bool sent) {
  // The range test also protects addressOf below, which indexes without checking.
  if (!stepperConsoleOpen() || !validActuatorAxis(axis)) return;
  uint16_t target = 0;
  uint16_t errors = 0;
  const bool targetOk = smcReadVariable(axis, kVarTargetSpeed, target);
  const bool errorsOk = smcReadVariable(axis, kVarErrorStatus, errors);
  Serial.print("[QELO_STEPPER] ACTUATOR ");
  Serial.print(command ? command : "");
  Serial.print(" axis=");
  Serial.print(axis);
  Serial.print(" address=");
  Serial.print(addressOf(axis));
  Serial.print(sent ? " SENT" : " I2C_FAILED");
  Serial.print(" target=");
  if (targetOk) {
    // The variable arrives as raw 16 bits and is signed: 0xFF38 prints as -200.
    Serial.print(static_cast<int>(static_cast<int16_t>(target)));
  } else {
    Serial.print("READ_FAILED");
  }
  Serial.print(" errors=0x");
  if (errorsOk) {
    Serial.println(static_cast<unsigned int>(errors), HEX);
  } else {
    Serial.println("READ_FAILED");
  }
}
