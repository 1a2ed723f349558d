// Steps shared by the stepper axis operations, the start-up probe and the service pass.
#pragma once

#include "motion/QELO_STEPPER_R1.h"

// Service state, index = axis - 1.
extern uint32_t lastServiceMs;
extern bool homeTimeoutArmed[QELO_STEPPER_AXIS_COUNT];
extern uint32_t homeStartMs[QELO_STEPPER_AXIS_COUNT];
extern bool limitRecoveryTimedOut[QELO_STEPPER_AXIS_COUNT];

// Console lines of the motion layer go out only while a host holds the port open.
bool stepperConsoleOpen();
void printStepperStatus(const char* msg);
void printAxisStatus(uint8_t axis, bool online);

bool i2cDevicePresent(uint8_t address);
bool applyMotionSettings(uint8_t axis);
bool stepperHome(uint8_t axis, bool forward);
void startLimitBackoff(uint8_t axis, bool forwardLimit);
