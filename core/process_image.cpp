/*
 * Holds the storage behind the shared process image and gives each value its power-up content,
 * which stands until other code overwrites it. The per-station arrays run in parallel, so one
 * index selects the same station in all of them. Stations start in the stop mode with zero
 * pressure setpoints and pump speeds, while gains, limits and positions start at usable numbers.
 * The data has no locking or change notice of its own: a reader sees whatever was written last.
 */
#include "core/process_image.h"

#include "config/QELO_HARDWARE.h"
#include "core/station_mode_table.h"

namespace {
// Power-up address octets and lift wipe position: other power-up values are formed from them
// once, and do not follow later changes.
const int32_t kIp1 = 192, kIp2 = 168, kIp3 = 1, kIp4 = 152;
const int32_t kLiftWipeDefault = 16500;
}  // namespace

// The per-station lists spell out four values. With a larger NUM_STATIONS the added entries would
// silently become zero, here and for gains and trim limits below; with a smaller one the lists
// would not compile.
double Pressure_SETPOINT[NUM_STATIONS] = {0.0, 0.0, 0.0, 0.0};
double Flow_SETPOINT[NUM_STATIONS] = {0.0, 0.0, 0.0, 0.0};
double FluidTemperature_SETPOINT[NUM_STATIONS] = {0.0, 0.0, 0.0, 0.0};
double AUXHeaterTemperature_SETPOINT[NUM_STATIONS] = {100.0, 100.0, 100.0, 100.0};
double P_SETPOINT[NUM_STATIONS] = {0.1, 0.1, 0.1, 0.1};
double I_SETPOINT[NUM_STATIONS] = {0.001, 0.001, 0.001, 0.001};
double PID_TRIM_LO_SETPOINT[NUM_STATIONS] = {-5.0, -5.0, -5.0, -5.0};
double PID_TRIM_HI_SETPOINT[NUM_STATIONS] = {5.0, 5.0, 5.0, 5.0};
double SpraySpeed_SETPOINT[NUM_STATIONS] = {50.0, 50.0, 50.0, 50.0};

double Pressure_STATE[NUM_STATIONS] = {0.0, 0.0, 0.0, 0.0};
// Temperatures start at the invalid marker instead of 0.0, so a station that has not been measured
// yet can be told from one that really reads zero.
double FluidTemperature_STATE[NUM_STATIONS] = {QELO_INVALID_READING, QELO_INVALID_READING,
                                               QELO_INVALID_READING, QELO_INVALID_READING};
double AUXHeaterTemperature_STATE[NUM_STATIONS] = {QELO_INVALID_READING, QELO_INVALID_READING,
                                                   QELO_INVALID_READING, QELO_INVALID_READING};
double MainHeaterTemperature_STATE[NUM_STATIONS] = {QELO_INVALID_READING, QELO_INVALID_READING,
                                                    QELO_INVALID_READING, QELO_INVALID_READING};
double InputPumpSpeed_STATE[NUM_STATIONS] = {0.0, 0.0, 0.0, 0.0};
double OutputPumpSpeed_STATE[NUM_STATIONS] = {0.0, 0.0, 0.0, 0.0};
int32_t LiftUpSwitch_STATE[NUM_STATIONS] = {0, 0, 0, 0};
int32_t LiftWipeSwitch_STATE[NUM_STATIONS] = {0, 0, 0, 0};
int32_t LiftDownSwitch_STATE[NUM_STATIONS] = {0, 0, 0, 0};
int32_t StepperHomeSwitch_STATE[NUM_STATIONS] = {0, 0, 0, 0};
int32_t StepperLimitSwitch_STATE[NUM_STATIONS] = {0, 0, 0, 0};
int32_t bypassValve_STATE[NUM_STATIONS] = {0, 0, 0, 0};

std::string StationID[NUM_STATIONS];
// The text comes from the mode table, so it matches what modes::of() looks up. The table is
// constexpr and therefore ready before this dynamic initialiser runs.
std::string Station_MODE[NUM_STATIONS] = {modes::word(modes::Stop), modes::word(modes::Stop),
                                          modes::word(modes::Stop), modes::word(modes::Stop)};

double MAX_PRESSURE = 500.0;
double PUMP_FLOWRATE = 100.0;
double PurgeSpeed_SETPOINT = 90.0;
double FlushSpeed_SETPOINT = 90.0;
// Whatever replaces this has to pass validPIDdt(), which accepts 1 to 5000 ms.
int PIDdt_SETPOINT = PIDDT_POWER_UP_MS;
double PID_I_MULTIPLIER = 0.001;
double MAX_HEATER_TEMP_C = 100.0;
int32_t StartupTimer_SETUP = 10000;
int32_t GUI_Printbar = 0;
int32_t GUI_NumStations = 4;
int32_t TrayExtend_SETPOINT = 18800;
int32_t TraySpit_SETPOINT = 14500;
int32_t LiftWipe_SETPOINT = kLiftWipeDefault;
int32_t LiftDown_SETPOINT = 27650;
// Starts 3000 below the wipe position, 16500 - 3000 = 13500. It is computed from the constant, so
// a later change of LiftWipe_SETPOINT does not move it.
int32_t LiftSpit_SETPOINT = kLiftWipeDefault - 3000;

std::string SystemID;
std::string SoftwareRev;
// Room for 14 characters and the terminator.
char AlarmStatus[15] = {0};
int32_t IP1_SETUP = kIp1;
int32_t IP2_SETUP = kIp2;
int32_t IP3_SETUP = kIp3;
int32_t IP4_SETUP = kIp4;
IPAddress SavedIP;
IPAddress subnet(255, 255, 255, 0);
IPAddress dns(kIp1, kIp2, kIp3, 1);
IPAddress gw(kIp1, kIp2, kIp3, 1);
byte mac[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0xFE, 0xED};
// A namespace-scope const is normally private to its source file; the extern declaration in the
// header is what makes this one visible to others.
const uint16_t myPort = 80;
std::string RTC_SETUP = "2025-10-23 19:12:54";

int32_t REBOOT = 0;
int32_t CLEAR_MEMORY = 0;
int32_t OVERHEAT = 0;
int PULLER = 0;
bool spitCommand = false;
bool printCommand = false;
bool wipeCommand = false;
MotionStep spitStep = STEP_START;
MotionStep printStep = STEP_START;
MotionStep wipeStep = STEP_START;
std::string jsonString;

// Masking keeps the low byte and rejects nothing: 256 becomes 0 and -1 becomes 255, so range
// checks belong to the caller.
IPAddress ipFromSetup(int32_t a, int32_t b, int32_t c, int32_t d) {
  return IPAddress(static_cast<uint8_t>(a & 0xFF), static_cast<uint8_t>(b & 0xFF),
                   static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(d & 0xFF));
}
