// Reads a machine file: fitted modules and drivers, and the plant's parameters over the defaults.
#include "twin/files/machine_config.h"

#include "sim/plant/plant.h"
#include "twin/files/yaml_schema.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace twin {
namespace {

using yaml::apply;
using yaml::boolean;
using yaml::fail;
using yaml::nested;
using yaml::number;
using yaml::Schema;
using yaml::whole;

// Each entry pairs a YAML key with a setter that holds a pointer into *p. Building the table
// changes nothing; apply() later writes through those pointers, so *p must outlive the schema. The
// second argument is the lowest value accepted, and with no third one there is no practical upper
// bound.
Schema pumpSchema(sim::PumpParams* p) {
  return {{"stroke_ml", number(&p->strokeMl, 0.0)},
          {"min_pulse_us", number(&p->minPulseUs, 0.0)},
          {"full_pulse_us", number(&p->fullPulseUs, 0.0)},
          {"min_off_us", number(&p->minOffUs, 0.0)},
          {"stall_pu", number(&p->stallPu, 0.0)}};
}

// The heat capacity must be at least 1e-6, so a zero or negative one is refused, while the power
// and both conductances may be zero.
Schema heaterSchema(sim::HeaterParams* h) {
  return {{"power_w", number(&h->powerW, 0.0)},
          {"heat_capacity_j_per_k", number(&h->heatCapacityJPerK, 1e-6)},
          {"to_fluid_w_per_k", number(&h->toFluidWPerK, 0.0)},
          {"to_ambient_w_per_k", number(&h->toAmbientWPerK, 0.0)}};
}

// Builds the two-level table for one station: "fluid" and "heat" are sections of their own, and
// the pumps and heaters are nested once more inside them. Most quantities may not go below zero;
// relief_pu and initial_pressure_pu accept values down to -1e6, and atmosphere_pu starts at 1.
Schema stationSchema(sim::StationParams* s) {
  // The setters copy these pointers, not the local variables, so the returned schema stays usable
  // after this function ends for as long as *s lives.
  sim::FluidParams* f = &s->fluid;
  sim::ThermalParams* t = &s->thermal;
  return {
      {"fluid", nested({{"inlet_pump", nested(pumpSchema(&f->inletPump))},
                        {"outlet_pump", nested(pumpSchema(&f->outletPump))},
                        {"compliance_ml_per_pu", number(&f->complianceMlPerPu, 0.0)},
                        {"air_cushion_ml", number(&f->airCushionMl, 0.0)},
                        {"atmosphere_pu", number(&f->atmospherePu, 1.0)},
                        {"circuit_ml", number(&f->circuitMl, 0.0)},
                        {"nozzle_resistance", number(&f->nozzleResistance, 0.0)},
                        {"bypass_resistance", number(&f->bypassResistance, 0.0)},
                        {"relief_pu", number(&f->reliefPu, -1e6)},
                        {"relief_resistance", number(&f->reliefResistance, 0.0)},
                        {"print_consumption_ml_per_s", number(&f->printConsumptionMlPerS, 0.0)},
                        {"waste_open_volts", number(&f->wasteOpenVolts, 0.0)},
                        {"supply_ml", number(&f->supplyMl, 0.0)},
                        {"supply_capacity_ml", number(&f->supplyCapacityMl, 0.0)},
                        {"supply_float_ml", number(&f->supplyFloatMl, 0.0)},
                        {"flush_ml", number(&f->flushMl, 0.0)},
                        {"flush_capacity_ml", number(&f->flushCapacityMl, 0.0)},
                        {"flush_float_ml", number(&f->flushFloatMl, 0.0)},
                        {"initial_pressure_pu", number(&f->initialPressurePu, -1e6)}})},
      {"heat", nested({{"fluid_heat_capacity_j_per_k", number(&t->fluidHeatCapacityJPerK, 1e-6)},
                       {"fluid_to_ambient_w_per_k", number(&t->fluidToAmbientWPerK, 0.0)},
                       {"aux_on_volts", number(&t->auxOnVolts, 0.0)},
                       {"overheat_contact_fraction", number(&t->overheatContactFraction, 0.0, 1.0)},
                       {"main_heater", nested(heaterSchema(&t->mainHeater))},
                       {"aux_heater", nested(heaterSchema(&t->auxHeater))}})},
  };
}

Schema printBarSchema(sim::PrintBarParams* b) {
  // whole() takes its bounds as doubles; both int32 limits are exact in a double, so the
  // comparison loses nothing at the ends of the range.
  const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  return {{"lift_up", whole(&b->liftUpPos, lo, hi)},
          {"lift_wipe", whole(&b->liftWipePos, lo, hi)},
          {"lift_down", whole(&b->liftDownPos, lo, hi)},
          {"switch_half_width", whole(&b->switchHalfWidth, 0, hi)},
          {"home", whole(&b->liftHomePos, lo, hi)},
          {"limit", whole(&b->liftLimitPos, lo, hi)}};
}

// The limits and the start are read as doubles that may have a fraction but must lie within the
// int32 range; timeouts, speeds and accelerations must be whole. Whether the driver is fitted is
// not set here but by the "steppers" list in parseMotion.
Schema axisSchema(sim::TicConfig* t) {
  return {{"forward_limit", number(&t->forwardLimitAt, -2147483648.0, 2147483647.0)},
          {"reverse_limit", number(&t->reverseLimitAt, -2147483648.0, 2147483647.0)},
          {"has_forward_limit", boolean(&t->hasForwardLimit)},
          {"has_reverse_limit", boolean(&t->hasReverseLimit)},
          {"start", number(&t->startTravel, -2147483648.0, 2147483647.0)},
          {"command_timeout_ms", whole(&t->commandTimeoutMs, 0, 60000)},
          {"max_speed", whole(&t->maxSpeed, 0, 500000000)},
          {"max_accel", whole(&t->maxAccel, 0, 2147483647)},
          {"homing_speed_towards", whole(&t->homingSpeedTowards, 0, 500000000)},
          {"homing_speed_away", whole(&t->homingSpeedAway, 0, 500000000)}};
}

// A stroke takes at least 1 ms, so zero is refused. The start is a fraction from 0 to 1, and the
// end zone reaches at most 0.5.
Schema actuatorSchema(sim::SmcConfig* a) {
  return {{"stroke_ms", whole(&a->strokeMs, 1, 600000)},
          {"start", number(&a->startRod, 0.0, 1.0)},
          {"end_zone", number(&a->endZone, 0.0, 0.5)},
          {"command_timeout_ms", whole(&a->commandTimeoutMs, 0, 600000)}};
}

// "1".."n" keys of a per-unit section.
bool unitNumber(const YAML::Node& key, const std::string& path, int count, int* out,
                std::string* error) {
  // decode() reports text that is not an integer by returning false instead of throwing, so a key
  // such as "abc" gets the message below. *out is written only once the number is known to lie in
  // 1..count, which lets callers index with it minus one.
  int v = 0;
  if (!key.IsScalar() || !YAML::convert<int>::decode(key, v) || v < 1 || v > count) {
    return fail(key,
                "'" + path + "' is keyed by numbers from 1 to " + std::to_string(count) +
                    ", not '" + key.Scalar() + "'",
                error);
  }
  *out = v;
  return true;
}

// A list of fitted unit numbers 1..count.
bool fittedList(const YAML::Node& n, const std::string& path, int count, bool* fitted,
                std::string* error) {
  if (!n.IsSequence()) return fail(n, "'" + path + "' takes a list of numbers", error);
  // The list replaces what was fitted before instead of adding to it: [1, 3] leaves units 1 and 3
  // fitted and all others not, and an empty list fits none. A number given twice does no harm.
  for (int i = 0; i < count; ++i) fitted[i] = false;
  for (const auto& item : n) {
    int v = 0;
    if (!unitNumber(item, path, count, &v, error)) return false;
    fitted[v - 1] = true;
  }
  return true;
}

// Brings both spellings to the one text that parseExpansionLayout reads: a scalar goes through as
// written, a list is joined with commas, so [analog, digital] becomes "analog,digital", and an
// empty list becomes "none".
bool parseModules(const YAML::Node& n, sim::ExpansionLayout* layout, std::string* error) {
  std::string text;
  if (n.IsScalar()) {
    text = n.Scalar();
  } else if (n.IsSequence()) {
    for (size_t i = 0; i < n.size(); ++i) {
      if (!n[i].IsScalar()) return fail(n[i], "'modules' lists analog, digital or none", error);
      text += (i ? "," : "") + n[i].Scalar();
    }
    if (n.size() == 0) text = "none";
  } else {
    return fail(n, "'modules' takes a list of analog, digital or none", error);
  }
  std::string why;
  if (!sim::parseExpansionLayout(text, layout, &why)) return fail(n, "modules: " + why, error);
  return true;
}

// Runs before any section is read, because looking up a key that is not there just gives an
// undefined node: without this check a misspelt section would be skipped silently.
bool checkRootKeys(const YAML::Node& root, std::string* error) {
  return yaml::onlyKeys(
      root, "",
      {"modules", "steppers", "actuators", "axes", "actuator", "ambient_c", "sensors", "station",
       "stations", "print_bar", "print_bars", "step_ms", "rtc_start"},
      error);
}

// A section keyed by unit numbers 1..count, each applied to its own unit.
template <class Units, class SchemaFn>
bool perUnit(const YAML::Node& n, const std::string& path, Units& units, int count, SchemaFn schema,
             std::string* error) {
  // The schema is built afresh for each key because its setters point into one unit. Keys count
  // from 1 and the array from 0, so key "2" writes units[1]. Units without a key keep their
  // values.
  if (!n.IsMap()) return fail(n, yaml::holdsKeys(path), error);
  for (const auto& kv : n) {
    int unit = 0;
    if (!unitNumber(kv.first, path, count, &unit, error)) return false;
    if (!apply(kv.second, path + "." + kv.first.Scalar(), schema(&units[unit - 1]), error)) {
      return false;
    }
  }
  return true;
}

// One section applied alike to every unit.
template <class Units, class SchemaFn>
bool toEvery(const YAML::Node& n, const std::string& path, Units& units, SchemaFn schema,
             std::string* error) {
  // The same node is read again for each unit, with a schema bound to that unit, so a bad value
  // already fails on the first one.
  for (auto& u : units) {
    if (!apply(n, path, schema(&u), error)) return false;
  }
  return true;
}

bool parseAxes(const YAML::Node& n, sim::MotionMachineConfig* motion, std::string* error) {
  if (!n.IsMap()) return fail(n, yaml::holdsKeys("axes"), error);
  // lift and tray first (every odd or even axis), then numbered axes over them.
  for (const char* group : {"lift", "tray"}) {
    if (!n[group]) continue;
    // Array indexes start at 0 but axis numbers at 1: lift takes indexes 0, 2, 4 and so on, which
    // are axes 1, 3, 5; tray starts at index 1, which is axis 2.
    for (int i = group[0] == 'l' ? 0 : 1; i < sim::kTicCount; i += 2) {
      if (!apply(n[group], std::string("axes.") + group, axisSchema(&motion->tic[i]), error)) {
        return false;
      }
    }
  }
  for (const auto& kv : n) {
    const std::string key = kv.first.Scalar();
    // These two were applied above. Passing over them here keeps unitNumber from refusing them as
    // non-numbers, and a numbered axis wins over its group wherever it stands in the file.
    if (key == "lift" || key == "tray") continue;
    int axis = 0;
    if (!unitNumber(kv.first, "axes", sim::kTicCount, &axis, error)) return false;
    if (!apply(kv.second, "axes." + key, axisSchema(&motion->tic[axis - 1]), error)) {
      return false;
    }
  }
  return true;
}

// A section left out keeps what *motion already holds. A key written without a value is still
// defined, so "steppers:" alone reaches fittedList and fails there as not being a list.
bool parseMotion(const YAML::Node& root, sim::MotionMachineConfig* motion, std::string* error) {
  if (const YAML::Node n = root["steppers"]) {
    bool fitted[sim::kTicCount];
    if (!fittedList(n, "steppers", sim::kTicCount, fitted, error)) return false;
    for (int i = 0; i < sim::kTicCount; ++i) motion->tic[i].present = fitted[i];
  }
  if (const YAML::Node n = root["actuators"]) {
    bool fitted[sim::kActuatorCount];
    if (!fittedList(n, "actuators", sim::kActuatorCount, fitted, error)) return false;
    for (int i = 0; i < sim::kActuatorCount; ++i) motion->actuator[i].present = fitted[i];
  }
  if (root["axes"] && !parseAxes(root["axes"], motion, error)) return false;
  if (root["actuator"] &&
      !toEvery(root["actuator"], "actuator", motion->actuator, actuatorSchema, error)) {
    return false;
  }
  return true;
}

// The seed may be any whole number up to 4294967295, the largest that fits 32 unsigned bits. Noise
// is given per sensor kind, in counts, and may not be negative.
bool parseSensors(const YAML::Node& n, sim::SensorParams* s, std::string* error) {
  const Schema noise = {{"pressure", number(&s->pressure.noiseCounts, 0.0)},
                        {"fluid", number(&s->fluid.noiseCounts, 0.0)},
                        {"aux_heater", number(&s->auxHeater.noiseCounts, 0.0)},
                        {"main_heater", number(&s->mainHeater.noiseCounts, 0.0)}};
  return apply(n, "sensors",
               {{"seed", whole(&s->seed, 0, 4294967295.0)}, {"noise_counts", nested(noise)}},
               error);
}

// Sections shared by all units are applied before the numbered ones, so "stations" overrides
// "station" and "print_bars" overrides "print_bar", key by key. Swapping the order would let the
// shared values wipe out the individual ones.
bool parsePlant(const YAML::Node& root, sim::PlantParams* p, std::string* error) {
  if (const YAML::Node n = root["step_ms"]) {
    // Read into a local first because the file gives milliseconds and the plant keeps seconds: 5
    // becomes 0.005.
    double ms = 0;
    if (!number(&ms, 0.01, 100.0)(n, "step_ms", error)) return false;
    p->maxStepS = ms / 1000.0;
  }
  if (root["sensors"] && !parseSensors(root["sensors"], &p->sensors, error)) return false;
  if (const YAML::Node n = root["ambient_c"]) {
    double amb = 0;
    if (!number(&amb, -50.0, 100.0)(n, "ambient_c", error)) return false;
    // One ambient temperature goes to every station; stationSchema has no key for it, so a station
    // cannot set its own.
    for (auto& s : p->stations) s.thermal.ambientC = amb;
  }
  if (root["station"] && !toEvery(root["station"], "station", p->stations, stationSchema, error)) {
    return false;
  }
  if (root["stations"] &&
      !perUnit(root["stations"], "stations", p->stations, sim::kStations, stationSchema, error)) {
    return false;
  }
  if (root["print_bar"] &&
      !toEvery(root["print_bar"], "print_bar", p->printBars, printBarSchema, error)) {
    return false;
  }
  if (root["print_bars"] && !perUnit(root["print_bars"], "print_bars", p->printBars,
                                     sim::kPrintBars, printBarSchema, error)) {
    return false;
  }
  return true;
}

// Writes into *c as it goes, so a failure halfway leaves it partly changed. applyMachineNode
// therefore passes a copy and drops it on failure.
bool parseRoot(const YAML::Node& root, MachineConfig* c, std::string* error) {
  if (root.IsNull()) return true;  // an empty file is the default machine
  if (!root.IsMap()) return fail(root, "the machine file must hold keys and values", error);
  if (!checkRootKeys(root, error)) return false;
  if (root["modules"] && !parseModules(root["modules"], &c->layout, error)) return false;
  if (const YAML::Node n = root["rtc_start"]) {
    if (!n.IsScalar() || !parseUtcTime(n.Scalar(), &c->rtcStartS)) {
      return fail(n, "'rtc_start' takes a date and time in UTC, \"YYYY-MM-DD HH:MM:SS\"", error);
    }
  }
  return parseMotion(root, &c->motion, error) && parsePlant(root, &c->plant, error);
}

}  // namespace

bool parseUtcTime(const std::string& text, int64_t* seconds) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  char tail = 0;
  // Exactly six conversions must succeed. The final %c catches leftovers: "2024-1-5 10:20:30xx"
  // also has 19 characters, but its first x makes a seventh conversion and the text is refused.
  if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h,
                                       &mi, &sec, &tail) != 6) {
    return false;
  }
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 59) return false;
  // The month is already known to be 1 to 12 here, so the index stays inside the table. February
  // gets its extra day in leap years: the 29th passes for 2024 and fails for 2023.
  if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
  // Days since 1970-01-01 by the civil calendar (no time zone, no leap seconds).
  const int64_t yy = mo <= 2 ? y - 1 : y;
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end. An era is 400 years, or 146097 days. For 2024-03-01, era is 5, yoe
  // 24, doy 0 and doe 8766, giving 730485 + 8766 - 719468 = 19783 days.
  const int64_t era = yy / 400;
  const int64_t yoe = yy - era * 400;
  // The month term gives the days before a month, counted from March: 0 for March, 155 / 5 = 31
  // for April, 308 / 5 = 61 for May. It depends on integer division.
  const int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  *seconds = days * 86400 + h * 3600 + mi * 60 + sec;
  return true;
}

bool parseMachineConfig(const std::string& text, MachineConfig* out, std::string* error) {
  // Starting from a fresh default means that whatever *out held before has no influence on the
  // result.
  MachineConfig defaults;
  if (!applyMachineConfig(text, &defaults, error)) return false;
  *out = defaults;
  return true;
}

bool applyMachineConfig(const std::string& text, MachineConfig* inout, std::string* error) {
  try {
    // YAML::Load throws on a syntax error, which is why it stands inside the try. Empty text loads
    // as a null node, which parseRoot accepts without changing anything.
    return applyMachineNode(YAML::Load(text), inout, error);
  } catch (const YAML::Exception& e) {
    *error = yaml::syntaxError(e);
    return false;
  }
}

bool applyMachineNode(const YAML::Node& root, MachineConfig* inout, std::string* error) {
  // All work is done on a copy that is assigned back at the very end, so any failure, an exception
  // included, leaves *inout as it was.
  MachineConfig c = *inout;
  try {
    if (!parseRoot(root, &c, error)) return false;
    // Each call of the physics integrates in steps this short; far below this the twin would
    // crawl.
    const double step = sim::stableStepS(c.plant);
    // This has to wait until every section is merged, since the step follows from the parameters
    // together. The message reports twice the step as the time constant: a step of 0.000005 s is
    // shown as 1e-05 s.
    if (step < 1e-5) {
      std::ostringstream m;
      m << "the plant's parameters give a time constant of " << step * 2
        << " s, too short to simulate: raise a compliance or heat capacity, or lower a "
           "conductance or flow";
      *error = m.str();
      return false;
    }
  } catch (const YAML::Exception& e) {
    *error = yaml::syntaxError(e);
    return false;
  }
  *inout = c;
  return true;
}

bool readTextFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream s;
  // An empty file sets the fail state on s, not on in, so it passes the check below and yields
  // empty text.
  s << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  *text = s.str();
  return true;
}

bool loadMachineConfig(const std::string& path, MachineConfig* out, std::string* error) {
  std::string text;
  if (!readTextFile(path, &text, error)) return false;
  // The path is put in front of parse errors only; readTextFile already names it in its own
  // messages.
  if (!parseMachineConfig(text, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace twin
