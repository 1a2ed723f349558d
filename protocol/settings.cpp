#include "protocol/settings.h"

#include "core/process_image.h"
#include "protocol/json_values.h"
#include "protocol/persistence.h"

namespace {

// A per-station double setpoint: JSON key and stored-record key share the format.
struct StationDouble {
  const char* format;
  double* values;
};

void applyStationDouble(const JsonDocument& req, const StationDouble& s, int i) {
  char key[QELO_KEY_SIZE];
  makeKey(key, sizeof key, s.format, i + 1);
  JsonVariantConst v;
  if (!hasMember(req, key, &v)) return;
  s.values[i] = jsonToDouble(v);
  kvSaveDouble(key, &s.values[i]);
}

// An all-station key: the value is read once per station and each station's record is written
// right after its variable.
void applyAllStations(const JsonDocument& req, const char* key, const char* format,
                      double* values) {
  JsonVariantConst v;
  if (!hasMember(req, key, &v)) return;
  char stationKey[QELO_KEY_SIZE];
  for (int i = 0; i < NUM_STATIONS; ++i) {
    values[i] = jsonToDouble(v);
    makeKey(stationKey, sizeof stationKey, format, i + 1);
    kvSaveDouble(stationKey, &values[i]);
  }
}

void applyDouble(const JsonDocument& req, const char* key, double* var) {
  JsonVariantConst v;
  if (!hasMember(req, key, &v)) return;
  *var = jsonToDouble(v);
  kvSaveDouble(key, var);
}

// Command variables that live in memory only.
void applyFlag(const JsonDocument& req, const char* key, int32_t* var) {
  JsonVariantConst v;
  if (hasMember(req, key, &v)) *var = jsonToInt32(v);
}

void applyInt32(const JsonDocument& req, const char* key, int32_t* var) {
  JsonVariantConst v;
  if (!hasMember(req, key, &v)) return;
  *var = jsonToInt32(v);
  kvSaveInt32(key, var);
}

void applyLong(const JsonDocument& req, const char* key, int32_t* var) {
  JsonVariantConst v;
  if (!hasMember(req, key, &v)) return;
  *var = jsonToInt32(v);
  kvSaveLong(key, var);
}

void applyName(const JsonDocument& req, const char* key, std::string* var) {
  JsonVariantConst v;
  if (!hasMember(req, key, &v)) return;
  *var = jsonToText(v);
  kvSaveCString20(key, var->c_str());
}

// A period outside its range is refused whole: the running value and its record stay.
void applyPIDdt(const JsonDocument& req) {
  JsonVariantConst v;
  if (!hasMember(req, "PIDdt_SETPOINT", &v)) return;
  const int32_t ms = jsonToInt32(v);
  if (!validPIDdt(ms)) {
    // Console only while a host holds the port open.
    if (Serial) {
      Serial.print("[Do_JSON] PIDdt_SETPOINT refused, not 1 to 5000 ms: ");
      Serial.println(jsonToText(v).c_str());
    }
    return;
  }
  PIDdt_SETPOINT = static_cast<int>(ms);
  kvSaveInt("PIDdt_SETPOINT", &PIDdt_SETPOINT);
}

void applyStation(const JsonDocument& req, int i) {
  const int n = i + 1;
  char key[QELO_KEY_SIZE];
  JsonVariantConst v;

  makeKey(key, sizeof key, "Station%d_MODE", n);
  if (hasMember(req, key, &v)) Station_MODE[i] = jsonToText(v);

  applyStationDouble(req, {"Pressure%d_SETPOINT", Pressure_SETPOINT}, i);
  applyStationDouble(req, {"Flow%d_SETPOINT", Flow_SETPOINT}, i);

  makeKey(key, sizeof key, "FluidTemperature%d_SETPOINT", n);
  if (hasMember(req, key, &v)) {
    FluidTemperature_SETPOINT[i] = jsonToDouble(v);
    AUXHeaterTemperature_SETPOINT[i] = FluidTemperature_SETPOINT[i] + 3.0;
    kvSaveDouble(key, &FluidTemperature_SETPOINT[i]);
  }

  applyStationDouble(req, {"P%d_SETPOINT", P_SETPOINT}, i);
  applyStationDouble(req, {"I%d_SETPOINT", I_SETPOINT}, i);
  applyStationDouble(req, {"PID_TRIM_LO%d_SETPOINT", PID_TRIM_LO_SETPOINT}, i);
  applyStationDouble(req, {"PID_TRIM_HI%d_SETPOINT", PID_TRIM_HI_SETPOINT}, i);

  makeKey(key, sizeof key, "StationID%d", n);
  applyName(req, key, &StationID[i]);
}

}  // namespace

void Do_Settings(const JsonDocument& req) {
  JsonVariantConst v;

  // Station-wide mode first, so that a per-station mode of the same request overrides it.
  if (hasMember(req, "RunALL_MODE", &v)) {
    const bool run = v.is<const char*>() && jsonToText(v) == "1";
    for (int i = 0; i < NUM_STATIONS; ++i) Station_MODE[i] = run ? "RUN" : "STOP";
  }

  for (int i = 0; i < NUM_STATIONS; ++i) applyStation(req, i);

  applyAllStations(req, "I_SETPOINT", "I%d_SETPOINT", I_SETPOINT);
  if (hasMember(req, "PULLER", &v)) PULLER = static_cast<int>(jsonToInt32(v));
  applyFlag(req, "REBOOT", &REBOOT);
  applyDouble(req, "PurgeSpeed_SETPOINT", &PurgeSpeed_SETPOINT);
  applyDouble(req, "FlushSpeed_SETPOINT", &FlushSpeed_SETPOINT);
  applyDouble(req, "MAX_HEATER_TEMP_C", &MAX_HEATER_TEMP_C);
  applyAllStations(req, "PID_TRIM_HI", "PID_TRIM_HI%d_SETPOINT", PID_TRIM_HI_SETPOINT);
  applyAllStations(req, "PID_TRIM_LO", "PID_TRIM_LO%d_SETPOINT", PID_TRIM_LO_SETPOINT);
  applyPIDdt(req);
  applyDouble(req, "PUMP_FLOWRATE", &PUMP_FLOWRATE);
  applyFlag(req, "CLEAR_MEMORY", &CLEAR_MEMORY);
  applyFlag(req, "OVERHEAT", &OVERHEAT);
  applyDouble(req, "PID_I_MULTIPLIER", &PID_I_MULTIPLIER);
  applyInt32(req, "GUI_Printbar", &GUI_Printbar);
  applyInt32(req, "GUI_NumStations", &GUI_NumStations);
  applyInt32(req, "IP1_SETUP", &IP1_SETUP);
  applyInt32(req, "IP2_SETUP", &IP2_SETUP);
  applyInt32(req, "IP3_SETUP", &IP3_SETUP);
  applyInt32(req, "IP4_SETUP", &IP4_SETUP);
  applyName(req, "SystemID", &SystemID);
  // A clock setting must be a string; anything else leaves a text the clock routine rejects.
  if (hasMember(req, "RTC_SETUP", &v)) {
    RTC_SETUP = v.is<const char*>() ? jsonToText(v) : std::string();
  }
  applyLong(req, "TrayExtend_SETPOINT", &TrayExtend_SETPOINT);
  applyLong(req, "TraySpit_SETPOINT", &TraySpit_SETPOINT);
  applyLong(req, "LiftDown_SETPOINT", &LiftDown_SETPOINT);
  applyLong(req, "LiftWipe_SETPOINT", &LiftWipe_SETPOINT);
}
