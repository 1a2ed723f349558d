// The Simple Motor Controller G2's command bytes and variable ids, as the actuators' drivers
// take them over I2C: the firmware's actuator layer sends them and the simulated driver answers
// them.
#pragma once

#include <stdint.h>

namespace qelo_smc {

const uint8_t kExitSafeStart = 0x83;
const uint8_t kMotorForward = 0x85;
const uint8_t kMotorReverse = 0x86;
const uint8_t kGetVariable = 0xA1;

// Variable ids for kGetVariable.
const uint8_t kVarErrorStatus = 0;
const uint8_t kVarErrorsOccurred = 1;
const uint8_t kVarTargetSpeed = 20;
const uint8_t kVarCurrentSpeed = 21;
const uint8_t kVarInputVoltage = 23;  // mV
const uint8_t kVarTemperatureA = 24;  // 0.1 °C

}  // namespace qelo_smc
