// The process image: every setpoint, state, setting and flag the subsystems share.
// Stations are indexed 0..3 here and numbered 1..4 in JSON and stored-record keys.
#pragma once

#include <Arduino.h>
#include <stdint.h>

#include <string>

#include "config/QELO_CONFIG.h"

// Steps of the print-bar motion sequences.
enum MotionStep : uint8_t {
  STEP_START = 0,
  STEP_WAIT_LIFT_SPIT = 1,
  STEP_WAIT_TRAY_SPIT = 2,
  STEP_WAIT_TRAY_HOME = 3,
  STEP_WAIT_LIFT_DOWN = 4,
  STEP_WAIT_LIFT_WIPE = 5,
  STEP_DONE = 6,
};

// Station setpoints.
extern double Pressure_SETPOINT[NUM_STATIONS];
extern double Flow_SETPOINT[NUM_STATIONS];
extern double FluidTemperature_SETPOINT[NUM_STATIONS];
extern double AUXHeaterTemperature_SETPOINT[NUM_STATIONS];
extern double P_SETPOINT[NUM_STATIONS];
extern double I_SETPOINT[NUM_STATIONS];
extern double PID_TRIM_LO_SETPOINT[NUM_STATIONS];
extern double PID_TRIM_HI_SETPOINT[NUM_STATIONS];
extern double SpraySpeed_SETPOINT[NUM_STATIONS];

// Station states.
extern double Pressure_STATE[NUM_STATIONS];
extern double FluidTemperature_STATE[NUM_STATIONS];
extern double AUXHeaterTemperature_STATE[NUM_STATIONS];
extern double MainHeaterTemperature_STATE[NUM_STATIONS];
extern double InputPumpSpeed_STATE[NUM_STATIONS];
extern double OutputPumpSpeed_STATE[NUM_STATIONS];
extern int32_t LiftUpSwitch_STATE[NUM_STATIONS];
extern int32_t LiftWipeSwitch_STATE[NUM_STATIONS];
extern int32_t LiftDownSwitch_STATE[NUM_STATIONS];
extern int32_t StepperHomeSwitch_STATE[NUM_STATIONS];
extern int32_t StepperLimitSwitch_STATE[NUM_STATIONS];
extern int32_t bypassValve_STATE[NUM_STATIONS];

// Station identity and mode.
extern std::string StationID[NUM_STATIONS];
extern std::string Station_MODE[NUM_STATIONS];

// System settings.
extern double MAX_PRESSURE;
extern double PUMP_FLOWRATE;
extern double PurgeSpeed_SETPOINT;
extern double FlushSpeed_SETPOINT;
extern int PIDdt_SETPOINT;
// Sensor and control period: the power-up value, and the range a command or a stored record
// may set. Beyond it no sensor pass or control step would ever run again, and the overheat
// watchdog would only see frozen readings. Written once as macros, so that the texts that name
// them (the console line of a refused value, the protocol reference) are built from them.
#define QELO_PIDDT_POWER_UP_MS 100
#define QELO_PIDDT_MIN_MS 1
#define QELO_PIDDT_MAX_MS 5000
const int PIDDT_POWER_UP_MS = QELO_PIDDT_POWER_UP_MS;
const int32_t PIDDT_MIN_MS = QELO_PIDDT_MIN_MS;
const int32_t PIDDT_MAX_MS = QELO_PIDDT_MAX_MS;
// A number macro's text, for a string literal: QELO_TEXT_OF(QELO_PIDDT_MAX_MS) is "5000".
#define QELO_TEXT_OF(x) QELO_TEXT_OF_(x)
#define QELO_TEXT_OF_(x) #x
inline bool validPIDdt(int32_t ms) {
  return ms >= PIDDT_MIN_MS && ms <= PIDDT_MAX_MS;
}
extern double PID_I_MULTIPLIER;
extern double MAX_HEATER_TEMP_C;
extern int32_t StartupTimer_SETUP;
extern int32_t GUI_Printbar;
extern int32_t GUI_NumStations;
extern int32_t TrayExtend_SETPOINT;
extern int32_t TraySpit_SETPOINT;
extern int32_t LiftWipe_SETPOINT;
extern int32_t LiftDown_SETPOINT;
extern int32_t LiftSpit_SETPOINT;

// Identity and network.
extern std::string SystemID;
extern std::string SoftwareRev;
extern char AlarmStatus[15];
extern int32_t IP1_SETUP;
extern int32_t IP2_SETUP;
extern int32_t IP3_SETUP;
extern int32_t IP4_SETUP;
extern IPAddress SavedIP;
extern IPAddress subnet;
extern IPAddress dns;
extern IPAddress gw;
extern byte mac[6];
extern const uint16_t myPort;
extern std::string RTC_SETUP;

// Command flags and one-shot requests.
extern int32_t REBOOT;
extern int32_t CLEAR_MEMORY;
extern int32_t OVERHEAT;
extern int PULLER;
extern bool spitCommand;
extern bool printCommand;
extern bool wipeCommand;
extern MotionStep spitStep;
extern MotionStep printStep;
extern MotionStep wipeStep;
extern std::string jsonString;

// The address made of the low 8 bits of the four IPn_SETUP octets.
IPAddress ipFromSetup(int32_t a, int32_t b, int32_t c, int32_t d);
