// Station process control: sensor acquisition, the pressure loop, the station modes, the
// heaters and the overheat watchdog. Every operation takes the station index 0..3.
#pragma once

#include <stdint.h>

#include "config/QELO_HARDWARE.h"
#include "io/QELO_CLASSES.h"

// Sensor acquisition.
void Do_Read_Sensors(int i);

// Pressure PI control with trim.
void Compute_PIG(int i);
void Reset_PIG(int i);

// Station modes.
void Do_Run(int i);
void Do_Stop(int i);
void Do_Purge(int i);
void Do_Flush(int i);
void Do_Drain(int i);

// Heaters and the overheat watchdog.
void Do_Heater_Control(int i);
void Do_auxHeater_Control(int i);
void Do_mainHeater_Control(int i);
void Do_HeaterWatchdog();

// Pressure loop internals.
extern uint32_t lastCompute[NUM_STATIONS];  // millis() of the last step; 0 = not started
extern double iTerm[NUM_STATIONS];          // integral part of the outlet trim, %
extern MyTimer StartupTimer[NUM_STATIONS];  // start-up phase, restarted while stopped

// The aux heater setpoint outside RUN and after a new fluid setpoint: the fluid setpoint plus
// this, °C (a macro, so that the protocol reference's text is built from it).
#define QELO_AUX_SETPOINT_OFFSET_C 3.0
const double AUX_SETPOINT_OFFSET_C = QELO_AUX_SETPOINT_OFFSET_C;

// Heater control constants.
extern const float HEATER_HYSTERESIS;
extern const float MAX_RATE_C_PER_SEC;
extern const float DROP_AMOUNT;
extern const float MAX_RAMP_STEP;
extern const float GENTLE_RAMP_STEP;
extern const float TRIM_DOWN_STEP;
extern const float MIN_HEATER_MARGIN;
const int HEATER_COUNT = NUM_STATIONS;
extern const float FLUID_HYST_C[HEATER_COUNT];
extern const uint32_t MIN_ON_MS[HEATER_COUNT];
extern const uint32_t MIN_OFF_MS[HEATER_COUNT];
extern const uint32_t SWITCH_GUARD_MS[HEATER_COUNT];

// Heater control internals.
extern MyTimer HeaterTimer[NUM_STATIONS];  // period of the aux setpoint adaptation
extern bool heaterOn[NUM_STATIONS];        // main heater decision
extern uint32_t lastSwitchMs[NUM_STATIONS];
extern float lastFluidTemp[NUM_STATIONS];
extern uint32_t lastTempTime[NUM_STATIONS];
