// Motion: stepper axes on Tic drivers and linear actuators on Simple Motor Controller G2
// boards, both on the I2C bus; the JSON motion command lines; the print-bar sequences.
// Axis and actuator numbers are 1-based; positions, speeds and accelerations are in the
// host's units (microsteps, microsteps per second, microsteps per second squared).
#pragma once

#include <Arduino.h>
#include <Tic.h>
#include <Wire.h>
#include <stdint.h>

#include "config/QELO_WIRING.h"

// The counts and the drivers' bus addresses are the cable plan's (config/QELO_WIRING.h).
#define QELO_STEPPER_AXIS_COUNT qelo_wiring::kStepperAxes
#define QELO_ACTUATOR_AXIS_COUNT qelo_wiring::kActuators

#define QELO_TIC_AXIS1_ADDR qelo_wiring::ticBusAddress(1)
#define QELO_TIC_AXIS2_ADDR qelo_wiring::ticBusAddress(2)
#define QELO_TIC_AXIS3_ADDR qelo_wiring::ticBusAddress(3)
#define QELO_TIC_AXIS4_ADDR qelo_wiring::ticBusAddress(4)
#define QELO_TIC_AXIS5_ADDR qelo_wiring::ticBusAddress(5)
#define QELO_TIC_AXIS6_ADDR qelo_wiring::ticBusAddress(6)
#define QELO_TIC_AXIS7_ADDR qelo_wiring::ticBusAddress(7)
#define QELO_TIC_AXIS8_ADDR qelo_wiring::ticBusAddress(8)

// Host units to the Tic's: speed in microsteps per 10000 s, acceleration in microsteps per
// second per 100 s; positions are the same in both.
#define QELO_TIC_SPEED_SCALE 10000UL
#define QELO_TIC_ACCEL_SCALE 100UL
#define QELO_TIC_POSITION_SCALE 1L
// Largest max speed, acceleration or deceleration ever sent to a Tic.
#define QELO_TIC_MAX_RATE 500000000UL

#define QELO_TIC_HOME_TIMEOUT_MS 30000UL
#define SERVICE_INTERVAL_MS 100

#define QELO_SMC_AXIS1_ADDR qelo_wiring::smcBusAddress(1)
#define QELO_SMC_AXIS2_ADDR qelo_wiring::smcBusAddress(2)
#define QELO_SMC_AXIS3_ADDR qelo_wiring::smcBusAddress(3)
#define QELO_SMC_AXIS4_ADDR qelo_wiring::smcBusAddress(4)
#define QELO_SMC_ACTUATOR_SPEED 3200

struct QELO_StepperAxisState {
  uint8_t address;
  bool online;
  uint32_t maxSpeedLegacy;
  uint32_t maxAccelLegacy;  // used for both acceleration and deceleration
  uint16_t lastErrorStatus;
  int32_t lastKnownPosition;
};

// Axis numbers of one print bar: lift and tray stepper axes and its actuator.
struct QELO_PrintbarAxes {
  uint8_t lift;
  uint8_t tray;
  uint8_t actuator;
};

extern const QELO_PrintbarAxes printbarAxis[4];
extern QELO_StepperAxisState axisState[QELO_STEPPER_AXIS_COUNT];
extern TicI2C tic1, tic2, tic3, tic4, tic5, tic6, tic7, tic8;
extern TicI2C* const ticAxis[QELO_STEPPER_AXIS_COUNT];

extern const uint8_t actuatorAddress[QELO_ACTUATOR_AXIS_COUNT];
extern bool actuatorOnline[QELO_ACTUATOR_AXIS_COUNT];
extern int16_t actuatorCommandedSpeed[QELO_ACTUATOR_AXIS_COUNT];

// Actuator 1 is being reversed because stepper axis 1's RX input is low.
extern bool rxRecoveryActive;

// ---- stepper axes
bool validAxis(uint8_t axis);
uint8_t axisIndex(uint8_t axis);
TicI2C* ticForAxis(uint8_t axis);
bool axisReady(uint8_t axis);

uint32_t speedToTicUnits(uint32_t legacySpeed);
uint32_t accelToTicUnits(uint32_t legacyAccel);
int32_t positionToTicUnits(int32_t legacyPosition);
int32_t positionFromTicUnits(int32_t ticPosition);

void initStepper();
void serviceStepper();

bool stepperSetSpeed(uint8_t axis, uint32_t speedLegacy);
bool stepperSetAccel(uint8_t axis, uint32_t accelLegacy);
bool stepperMoveTo(uint8_t axis, int32_t positionLegacy);
bool stepperMoveRelative(uint8_t axis, int32_t deltaLegacy);
bool stepperJogPlus(uint8_t axis, int32_t jogLegacy);
bool stepperJogMinus(uint8_t axis, int32_t jogLegacy);
bool stepperHomePlus(uint8_t axis);
bool stepperHomeMinus(uint8_t axis);
bool stepperZero(uint8_t axis, int32_t zeroPositionLegacy);
bool stepperStop(uint8_t axis);
bool stepperEStop(uint8_t axis);
bool stepperEnergize(uint8_t axis);
bool stepperDeenergize(uint8_t axis);
bool stepperExitSafeStart(uint8_t axis);
bool stepperClearDriverError(uint8_t axis);
int32_t stepperGetPosition(uint8_t axis);
uint8_t stepperGetAddress(uint8_t axis);
bool stepperIsAxisOnline(uint8_t axis);
bool stepperGetRXStatus(uint8_t axis);
bool stepperGetDigitalPinStatus(uint8_t axis, TicPin pin);

// ---- linear actuators
bool validActuatorAxis(uint8_t axis);
uint8_t actuatorIndex(uint8_t axis);
bool actuatorExtend(uint8_t axis);
bool actuatorRetract(uint8_t axis);
bool actuatorStop(uint8_t axis);
bool smcWriteCommand(uint8_t axis, uint8_t command);
bool smcSetMotorSpeed(uint8_t axis, int16_t speed);
bool smcReadVariable(uint8_t axis, uint8_t variableId, uint16_t& value);
void printActuatorDiagnostic(uint8_t axis, const char* command, bool sent);

// ---- JSON motion command lines
bool i2cSendLine(const char* line);

// ---- print-bar sequences and the actuator limit input
void Do_SystemCommand();
bool Do_Spit();
bool Do_Print();
bool Do_Wipe();
void handleLimitSwitches();
