// One definition per settings key: the name that is both its JSON key and its stored-record
// key, the process-image variable it sets (whose type says how a value is read and how large
// the record is) and whether it is stored. Settings, persistence and reports name keys only
// through these.
#pragma once

#include <stdint.h>

#include <string>

#include "core/process_image.h"

// A system-wide setting.
template <typename T>
struct Setting {
  const char* name;
  T* var;
  bool stored;
};

// A per-station setting: %d in the format is the station number 1..NUM_STATIONS.
template <typename T>
struct StationSetting {
  const char* format;
  T* vars;  // one element per station
  bool stored;
};

// A key that sets one value for every station of a per-station setting.
template <typename T>
struct AllStationsSetting {
  const char* name;
  StationSetting<T> each;
};

namespace key {

const bool STORED = true;
const bool MEMORY_ONLY = false;

constexpr StationSetting<std::string> StationMode{"Station%d_MODE", Station_MODE, MEMORY_ONLY};
constexpr StationSetting<double> Pressure{"Pressure%d_SETPOINT", Pressure_SETPOINT, STORED};
constexpr StationSetting<double> Flow{"Flow%d_SETPOINT", Flow_SETPOINT, STORED};
constexpr StationSetting<double> FluidTemperature{"FluidTemperature%d_SETPOINT",
                                                  FluidTemperature_SETPOINT, STORED};
constexpr StationSetting<double> P{"P%d_SETPOINT", P_SETPOINT, STORED};
constexpr StationSetting<double> I{"I%d_SETPOINT", I_SETPOINT, STORED};
constexpr StationSetting<double> TrimLo{"PID_TRIM_LO%d_SETPOINT", PID_TRIM_LO_SETPOINT, STORED};
constexpr StationSetting<double> TrimHi{"PID_TRIM_HI%d_SETPOINT", PID_TRIM_HI_SETPOINT, STORED};
constexpr StationSetting<std::string> StationName{"StationID%d", StationID, STORED};

// "1" runs every station, any other value stops them.
const char* const RunAll = "RunALL_MODE";
constexpr AllStationsSetting<double> AllI{"I_SETPOINT", I};
constexpr AllStationsSetting<double> AllTrimHi{"PID_TRIM_HI", TrimHi};
constexpr AllStationsSetting<double> AllTrimLo{"PID_TRIM_LO", TrimLo};

constexpr Setting<int> Puller{"PULLER", &PULLER, MEMORY_ONLY};
constexpr Setting<int32_t> Reboot{"REBOOT", &REBOOT, MEMORY_ONLY};
constexpr Setting<double> PurgeSpeed{"PurgeSpeed_SETPOINT", &PurgeSpeed_SETPOINT, STORED};
constexpr Setting<double> FlushSpeed{"FlushSpeed_SETPOINT", &FlushSpeed_SETPOINT, STORED};
constexpr Setting<double> MaxHeaterTemp{"MAX_HEATER_TEMP_C", &MAX_HEATER_TEMP_C, STORED};
constexpr Setting<int> PIDdt{"PIDdt_SETPOINT", &PIDdt_SETPOINT, STORED};
constexpr Setting<double> PumpFlowrate{"PUMP_FLOWRATE", &PUMP_FLOWRATE, STORED};
constexpr Setting<int32_t> ClearMemory{"CLEAR_MEMORY", &CLEAR_MEMORY, MEMORY_ONLY};
constexpr Setting<int32_t> Overheat{"OVERHEAT", &OVERHEAT, MEMORY_ONLY};
constexpr Setting<double> PIDIMultiplier{"PID_I_MULTIPLIER", &PID_I_MULTIPLIER, STORED};
constexpr Setting<int32_t> GuiPrintbar{"GUI_Printbar", &GUI_Printbar, STORED};
constexpr Setting<int32_t> GuiNumStations{"GUI_NumStations", &GUI_NumStations, STORED};
constexpr Setting<int32_t> IP1{"IP1_SETUP", &IP1_SETUP, STORED};
constexpr Setting<int32_t> IP2{"IP2_SETUP", &IP2_SETUP, STORED};
constexpr Setting<int32_t> IP3{"IP3_SETUP", &IP3_SETUP, STORED};
constexpr Setting<int32_t> IP4{"IP4_SETUP", &IP4_SETUP, STORED};
constexpr Setting<std::string> SystemName{"SystemID", &SystemID, STORED};
constexpr Setting<std::string> Clock{"RTC_SETUP", &RTC_SETUP, MEMORY_ONLY};
constexpr Setting<int32_t> TrayExtend{"TrayExtend_SETPOINT", &TrayExtend_SETPOINT, STORED};
constexpr Setting<int32_t> TraySpit{"TraySpit_SETPOINT", &TraySpit_SETPOINT, STORED};
constexpr Setting<int32_t> LiftDown{"LiftDown_SETPOINT", &LiftDown_SETPOINT, STORED};
constexpr Setting<int32_t> LiftWipe{"LiftWipe_SETPOINT", &LiftWipe_SETPOINT, STORED};

}  // namespace key
