#include "protocol/settings.h"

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

// True when some member of the request starts with the format's text before its station
// number: only then can the request hold one of the format's keys, which is then built.
bool mayHoldKeyOf(const JsonDocument& req, const char* format) {
  for (JsonPairConst member : req.as<JsonObjectConst>()) {
    const JsonString name = member.key();
    size_t k = 0;
    while (format[k] && format[k] != '%' && k < name.size() && name.c_str()[k] == format[k]) ++k;
    if (!format[k] || format[k] == '%') return true;
  }
  return false;
}

template <typename T>
bool apply(const JsonDocument& req, const StationSetting<T>& s, int i) {
  if (!mayHoldKeyOf(req, s.format)) return false;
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

void applyStation(const JsonDocument& req, int i) {
  apply(req, key::StationMode, i);
  apply(req, key::Pressure, i);
  apply(req, key::Flow, i);
  // The aux heater setpoint starts just above a new fluid setpoint; only the latter is stored.
  if (apply(req, key::FluidTemperature, i)) {
    AUXHeaterTemperature_SETPOINT[i] = FluidTemperature_SETPOINT[i] + 3.0;
  }
  apply(req, key::P, i);
  apply(req, key::I, i);
  apply(req, key::TrimLo, i);
  apply(req, key::TrimHi, i);
  apply(req, key::StationName, i);
}

}  // namespace

void Do_Settings(const JsonDocument& req) {
  JsonVariantConst v;

  // Station-wide mode first, so that a per-station mode of the same request overrides it.
  if (hasMember(req, key::RunAll, &v)) {
    const bool run = v.is<const char*>() && jsonToText(v) == "1";
    for (int i = 0; i < NUM_STATIONS; ++i) Station_MODE[i] = run ? "RUN" : "STOP";
  }

  for (int i = 0; i < NUM_STATIONS; ++i) applyStation(req, i);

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
  if (hasMember(req, key::Clock.name, &v)) {
    *key::Clock.var = v.is<const char*>() ? jsonToText(v) : std::string();
  }
  apply(req, key::TrayExtend);
  apply(req, key::TraySpit);
  apply(req, key::LiftDown);
  apply(req, key::LiftWipe);
}
