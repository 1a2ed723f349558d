#include "protocol/settings.h"

#include <string.h>

#include "core/process_image.h"
#include "protocol/json_values.h"
#include "protocol/persistence.h"
#include "protocol/setting_keys.h"

namespace {

// A value read the way its variable's type asks: a number, a 32-bit integer or a text.
void readInto(JsonVariantConst v, double* var) {
  *var = jsonToDouble(v);
}
void readInto(JsonVariantConst v, std::string* var) {
  *var = jsonToText(v);
}
template <typename T>
void readInto(JsonVariantConst v, T* var) {
  *var = static_cast<T>(jsonToInt32(v));
}

// Sets the variable when the request holds the key; true when it did.
template <typename T>
bool take(const JsonDocument& req, const char* name, T* var) {
  JsonVariantConst v;
  if (!hasMember(req, name, &v)) return false;
  readInto(v, var);
  return true;
}

template <typename T>
void apply(const JsonDocument& req, const Setting<T>& s) {
  if (take(req, s.name, s.var) && s.stored) kvSaveRecord(s.name, s.var);
}

// The per-station settings, in the order a station's keys apply.
enum StationSlot : uint8_t {
  MODE,
  PRESSURE,
  FLOW,
  FLUID_TEMPERATURE,
  P_GAIN,
  I_GAIN,
  TRIM_LO,
  TRIM_HI,
  NAME,
  STATION_SLOTS
};

const char* const kStationFormats[STATION_SLOTS] = {
    key::StationMode.format,      key::Pressure.format, key::Flow.format,
    key::FluidTemperature.format, key::P.format,        key::I.format,
    key::TrimLo.format,           key::TrimHi.format,   key::StationName.format};

static_assert(NUM_STATIONS <= 32, "one bit per station");

// Request members that are neither settings nor the report request.
const char* const kNotSettings[] = {"id", "cmd", "axis", "value", "GET"};

// What one walk over the request's members found: for each per-station setting the stations
// whose key is present (one bit each), and whether any other member could be a system setting.
struct RequestKeys {
  uint32_t stations[STATION_SLOTS];
  uint32_t anyStation;  // the stations with at least one key
  bool others;
};

bool isNotSetting(const char* name) {
  for (const char* known : kNotSettings) {
    if (name[0] == known[0] && strcmp(name, known) == 0) return true;
  }
  return false;
}

RequestKeys keysOf(const JsonDocument& req) {
  RequestKeys found = {};
  for (JsonPairConst member : req.as<JsonObjectConst>()) {
    const JsonString name = member.key();
    bool perStation = false;
    for (uint8_t slot = 0; slot < STATION_SLOTS; ++slot) {
      const int n = stationOfKey(name.c_str(), name.size(), kStationFormats[slot]);
      if (n == 0) continue;
      found.stations[slot] |= uint32_t{1} << (n - 1);
      found.anyStation |= uint32_t{1} << (n - 1);
      perStation = true;
      break;  // a name is at most one key
    }
    if (!perStation && !found.others) found.others = !isNotSetting(name.c_str());
  }
  return found;
}

template <typename T>
bool apply(const JsonDocument& req, const RequestKeys& found, StationSlot slot,
           const StationSetting<T>& s, int i) {
  if (!(found.stations[slot] & (uint32_t{1} << i))) return false;
  char key[QELO_KEY_SIZE];
  makeKey(key, sizeof key, s.format, i + 1);
  if (!take(req, key, &s.vars[i])) return false;
  if (s.stored) kvSaveRecord(key, &s.vars[i]);
  return true;
}

// The value is read once per station and each station's record is written right after its
// variable.
template <typename T>
void apply(const JsonDocument& req, const AllStationsSetting<T>& s) {
  JsonVariantConst v;
  if (!hasMember(req, s.name, &v)) return;
  for (int i = 0; i < NUM_STATIONS; ++i) {
    readInto(v, &s.each.vars[i]);
    kvSaveStation(s.each, i);
  }
}

// A period outside its range is refused whole: the running value and its record stay.
void applyPIDdt(const JsonDocument& req) {
  JsonVariantConst v;
  if (!hasMember(req, key::PIDdt.name, &v)) return;
  const int32_t ms = jsonToInt32(v);
  if (!validPIDdt(ms)) {
    // Console only while a host holds the port open.
    if (Serial) {
      Serial.print("[Do_JSON] PIDdt_SETPOINT refused, not 1 to 5000 ms: ");
      Serial.println(jsonToText(v).c_str());
    }
    return;
  }
  *key::PIDdt.var = static_cast<int>(ms);
  kvSaveRecord(key::PIDdt.name, key::PIDdt.var);
}

void applyStation(const JsonDocument& req, const RequestKeys& found, int i) {
  apply(req, found, MODE, key::StationMode, i);
  apply(req, found, PRESSURE, key::Pressure, i);
  apply(req, found, FLOW, key::Flow, i);
  // The aux heater setpoint starts just above a new fluid setpoint; only the latter is stored.
  if (apply(req, found, FLUID_TEMPERATURE, key::FluidTemperature, i)) {
    AUXHeaterTemperature_SETPOINT[i] = FluidTemperature_SETPOINT[i] + 3.0;
  }
  apply(req, found, P_GAIN, key::P, i);
  apply(req, found, I_GAIN, key::I, i);
  apply(req, found, TRIM_LO, key::TrimLo, i);
  apply(req, found, TRIM_HI, key::TrimHi, i);
  apply(req, found, NAME, key::StationName, i);
}

// Station-wide mode first, so that a per-station mode of the same request overrides it.
void applyRunAll(const JsonDocument& req) {
  JsonVariantConst v;
  if (!hasMember(req, key::RunAll, &v)) return;
  const bool run = v.is<const char*>() && jsonToText(v) == "1";
  for (int i = 0; i < NUM_STATIONS; ++i) Station_MODE[i] = run ? "RUN" : "STOP";
}

void applySystem(const JsonDocument& req) {
  apply(req, key::AllI);
  apply(req, key::Puller);
  apply(req, key::Reboot);
  apply(req, key::PurgeSpeed);
  apply(req, key::FlushSpeed);
  apply(req, key::MaxHeaterTemp);
  apply(req, key::AllTrimHi);
  apply(req, key::AllTrimLo);
  applyPIDdt(req);
  apply(req, key::PumpFlowrate);
  apply(req, key::ClearMemory);
  apply(req, key::Overheat);
  apply(req, key::PIDIMultiplier);
  apply(req, key::GuiPrintbar);
  apply(req, key::GuiNumStations);
  apply(req, key::IP1);
  apply(req, key::IP2);
  apply(req, key::IP3);
  apply(req, key::IP4);
  apply(req, key::SystemName);
  // A clock setting must be a string; anything else leaves a text the clock routine rejects.
  JsonVariantConst v;
  if (hasMember(req, key::Clock.name, &v)) {
    *key::Clock.var = v.is<const char*>() ? jsonToText(v) : std::string();
  }
  apply(req, key::TrayExtend);
  apply(req, key::TraySpit);
  apply(req, key::LiftDown);
  apply(req, key::LiftWipe);
}

}  // namespace

// One walk over the request's members says which keys it can hold, so a report request or a
// single setpoint costs no lookups of the keys it lacks.
void Do_Settings(const JsonDocument& req) {
  const RequestKeys found = keysOf(req);
  if (found.others) applyRunAll(req);
  for (int i = 0; i < NUM_STATIONS; ++i) {
    if (found.anyStation & (uint32_t{1} << i)) applyStation(req, found, i);
  }
  if (found.others) applySystem(req);
}
