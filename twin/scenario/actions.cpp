// Actions on the running machine: parsed from JSON with every key checked, then applied.
#include "twin/scenario/actions.h"

#include <cmath>
#include <cstdlib>

#include "platform/host/platform.h"
#include "sim/machine/machine.h"

namespace twin {
namespace {

using nlohmann::json;

// Returns false so a check can set its message and leave in one statement.
bool fail(const std::string& msg, std::string* error) {
  *error = msg;
  return false;
}

// Compares as double, so 3.0 is taken as 3 while 2.5 is refused. The range, both ends included, is
// checked before the conversion to int, which therefore cannot overflow. On failure *out keeps its
// value.
bool wholeIn(const json& j, const char* key, int lo, int hi, int* out, std::string* error) {
  if (!j.contains(key)) return fail(std::string("'") + key + "' is missing", error);
  const json& v = j[key];
  if (!v.is_number() || std::floor(v.get<double>()) != v.get<double>() || v.get<double>() < lo ||
      v.get<double>() > hi) {
    return fail(std::string("'") + key + "' takes a whole number from " + std::to_string(lo) +
                    " to " + std::to_string(hi),
                error);
  }
  *out = v.get<int>();
  return true;
}

// contains() must come first: indexing a const json object with a key it lacks is undefined
// behaviour. A missing key and a value of another type get the same message.
bool text(const json& j, const char* key, std::string* out, std::string* error) {
  if (!j.contains(key) || !j[key].is_string()) {
    return fail(std::string("'") + key + "' takes a text", error);
  }
  *out = j[key].get<std::string>();
  return true;
}

// The list for the message grows while the options are compared, so it is complete exactly when
// none of them matched.
bool oneOf(const std::string& v, std::initializer_list<const char*> options, const char* key,
           std::string* error) {
  std::string list;
  for (const char* o : options) {
    if (v == o) return true;
    list += std::string(list.empty() ? "" : ", ") + o;
  }
  return fail(std::string("'") + key + "' takes " + list + ", not '" + v + "'", error);
}

// Only the keys an action uses may appear, so a misspelt argument is not silently ignored.
bool onlyKeys(const json& j, std::initializer_list<const char*> keys, std::string* error) {
  // 'do' and 'at' pass for every action: the verb has been used to choose the parser, and the time
  // belongs to the scenario event around the action.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() == "do" || it.key() == "at") continue;
    bool known = false;
    for (const char* k : keys) known |= it.key() == k;
    if (!known) return fail("unknown key '" + it.key() + "' for this action", error);
  }
  return true;
}

// The values parseSet copies into the action. A new one must be added here, to the onlyKeys list
// in parseSet and to applySet; left out of onlyKeys it is refused, left out of applySet it has no
// effect.
const char* const kSetKeys[] = {"pressure_pu",  "fluid_c",   "main_heater_c",
                                "aux_heater_c", "supply_ml", "flush_ml"};

}  // namespace

// A JSON number, or a text without a unit, counts as milliseconds. "1.5s" gives 1.5 * 1000 = 1500
// and "2min" gives 120000.
bool parseDuration(const json& j, uint64_t* ms, std::string* error) {
  double value = 0, scale = 1;
  if (j.is_number()) {
    value = j.get<double>();
  } else if (j.is_string()) {
    const std::string s = j.get<std::string>();
    char* end = nullptr;
    // strtod leaves end at the first character it did not use, and the rest must match a unit
    // exactly. "2 s" is refused because its unit would be a space and an s.
    value = std::strtod(s.c_str(), &end);
    const std::string unit = end ? std::string(end) : std::string();
    // When no number was read, end has not moved and the value is 0. Without this check the text
    // "s" would pass as 0 seconds.
    if (end == s.c_str()) return fail("'" + s + "' is not a duration", error);
    if (unit == "ms" || unit.empty()) {
      scale = 1;
    } else if (unit == "s") {
      scale = 1000;
    } else if (unit == "min") {
      scale = 60000;
    } else if (unit == "h") {
      scale = 3600000;
    } else {
      return fail("'" + s + "': a duration's unit is ms, s, min or h", error);
    }
  } else {
    return fail("a duration is a number of ms or a text such as \"2s\"", error);
  }
  // strtod also accepts "inf" and "nan", and nan would pass both range comparisons, hence the
  // isfinite test below. The upper bound of 3.2e10 ms is about 370 days, far inside what llround
  // and uint64_t can hold. Fractions of a millisecond are rounded, so 2.5 becomes 3.
  const double total = value * scale;
  // Up to about a year of controller time.
  if (!std::isfinite(total) || total < 0 || total > 3.2e10) {
    return fail("a duration must be from 0 to about a year", error);
  }
  *ms = static_cast<uint64_t>(std::llround(total));
  return true;
}

namespace {

// One parser per verb; each fills *a from j after checking every key it takes.
using VerbParser = bool (*)(const std::string& verb, const json& j, Action* a, std::string* error);

// Serves two verbs, which is why parsers are given the verb. The position counts from 0 and is
// stored as written, unlike stations and bars.
bool parseModule(const std::string& verb, const json& j, Action* a, std::string* error) {
  a->kind = verb == "module_out" ? Action::Kind::ModuleOut : Action::Kind::ModuleIn;
  return onlyKeys(j, {"position"}, error) && wholeIn(j, "position", 0, 4, &a->position, error);
}

// The checks run in order and stop at the first failure, so the message is about the first thing
// wrong. Later parsers chain their checks the same way.
bool parseSensor(const std::string&, const json& j, Action* a, std::string* error) {
  a->kind = Action::Kind::Sensor;
  std::string state;
  if (!onlyKeys(j, {"station", "sensor", "state", "counts"}, error) ||
      !wholeIn(j, "station", 1, 4, &a->station, error) || !text(j, "sensor", &a->sensor, error) ||
      !oneOf(a->sensor, {"pressure", "fluid", "aux_heater", "main_heater"}, "sensor", error) ||
      !text(j, "state", &state, error) ||
      !oneOf(state, {"ok", "disconnected", "stuck"}, "state", error)) {
    return false;
  }
  // Stations are 1 to 4 in the action's text but index the plant from 0 to 3.
  a->station -= 1;
  // oneOf has already limited the state to three words, so the last branch can only be "stuck". A
  // word added to that list needs its own branch here.
  a->fault = state == "ok"             ? sim::SensorFault::None
             : state == "disconnected" ? sim::SensorFault::Disconnected
                                       : sim::SensorFault::Stuck;
  // 'counts' is optional even for a stuck sensor; a->counts then keeps the value a new Action has.
  if (!j.contains("counts")) return true;
  if (a->fault != sim::SensorFault::Stuck) return fail("'counts' goes with state stuck", error);
  // The range is that of an unsigned 16-bit reading.
  return wholeIn(j, "counts", 0, 65535, &a->counts, error);
}

bool parseSwitch(const std::string&, const json& j, Action* a, std::string* error) {
  a->kind = Action::Kind::Switch;
  std::string state;
  if (!onlyKeys(j, {"bar", "switch", "state"}, error) || !wholeIn(j, "bar", 1, 4, &a->bar, error) ||
      !text(j, "switch", &a->which, error) ||
      !oneOf(a->which, {"up", "wipe", "down", "home", "limit"}, "switch", error) ||
      !text(j, "state", &state, error) || !oneOf(state, {"ok", "open", "closed"}, "state", error)) {
    return false;
  }
  // Bars, like stations, are written from 1 and indexed from 0.
  a->bar -= 1;
  a->stuck = state == "ok"     ? sim::SwitchStuck::None
             : state == "open" ? sim::SwitchStuck::Open
                               : sim::SwitchStuck::Closed;
  return true;
}

// The axis stays 1 to 8, because applyLimit hands it to tic() and prints it in its message
// unchanged. Subtracting 1 here, as for bars, would pick the neighbouring axis.
bool parseLimit(const std::string&, const json& j, Action* a, std::string* error) {
  a->kind = Action::Kind::Limit;
  std::string state;
  if (!onlyKeys(j, {"axis", "which", "state"}, error) ||
      !wholeIn(j, "axis", 1, 8, &a->axis, error) || !text(j, "which", &a->which, error) ||
      !oneOf(a->which, {"forward", "reverse"}, "which", error) ||
      !text(j, "state", &state, error) ||
      !oneOf(state, {"ok", "active", "inactive"}, "state", error)) {
    return false;
  }
  a->force = state == "ok"       ? sim::Force::Auto
             : state == "active" ? sim::Force::Active
                                 : sim::Force::Inactive;
  return true;
}

// The heater and state words are reduced to two flags: "aux" with "off" gives mainHeater false and
// on false, which clears the auxiliary heater's overheat.
bool parseOverheat(const std::string&, const json& j, Action* a, std::string* error) {
  a->kind = Action::Kind::Overheat;
  std::string heater, state;
  if (!onlyKeys(j, {"station", "heater", "state"}, error) ||
      !wholeIn(j, "station", 1, 4, &a->station, error) || !text(j, "heater", &heater, error) ||
      !oneOf(heater, {"main", "aux"}, "heater", error) || !text(j, "state", &state, error) ||
      !oneOf(state, {"on", "off"}, "state", error)) {
    return false;
  }
  a->station -= 1;
  a->mainHeater = heater == "main";
  a->on = state == "on";
  return true;
}

// Copies only the values that are present, so applySet leaves the others alone. Each must be a
// finite number; volumes may not be negative, while pressure and temperatures may.
bool parseSet(const std::string&, const json& j, Action* a, std::string* error) {
  a->kind = Action::Kind::Set;
  if (!onlyKeys(j,
                {"station", "pressure_pu", "fluid_c", "main_heater_c", "aux_heater_c", "supply_ml",
                 "flush_ml"},
                error) ||
      !wholeIn(j, "station", 1, 4, &a->station, error)) {
    return false;
  }
  a->station -= 1;
  a->set = json::object();
  for (const char* k : kSetKeys) {
    if (!j.contains(k)) continue;
    if (!j[k].is_number() || !std::isfinite(j[k].get<double>())) {
      return fail(std::string("'") + k + "' takes a number", error);
    }
    if ((std::string(k) == "supply_ml" || std::string(k) == "flush_ml") && j[k].get<double>() < 0) {
      return fail(std::string("'") + k + "' cannot be negative", error);
    }
    a->set[k] = j[k];
  }
  // An action with nothing but a station would change nothing, so it is refused.
  if (a->set.empty()) return fail("'set' needs at least one value to set", error);
  return true;
}

// 'off' may be left out, and offMs then keeps the value a new Action has. The limit of 86400000 ms
// is tighter than parseDuration's own, and exactly 24h is still accepted.
bool parsePowerCycle(const std::string&, const json& j, Action* a, std::string* error) {
  a->kind = Action::Kind::PowerCycle;
  if (!onlyKeys(j, {"off"}, error)) return false;
  if (j.contains("off") && !parseDuration(j["off"], &a->offMs, error)) return false;
  if (a->offMs > 24ull * 3600 * 1000) return fail("'off' is at most 24h", error);
  return true;
}

// The empty key list refuses every argument beyond 'do' and 'at'.
bool parseReset(const std::string&, const json& j, Action* a, std::string* error) {
  a->kind = Action::Kind::Reset;
  return onlyKeys(j, {}, error);
}

bool parseStore(const std::string&, const json& j, Action* a, std::string* error) {
  a->kind = Action::Kind::Store;
  std::string state;
  if (!onlyKeys(j, {"state"}, error) || !text(j, "state", &state, error) ||
      !oneOf(state, {"ok", "fail"}, "state", error)) {
    return false;
  }
  // The flag means that writes fail, not that the store works: applyAction passes it straight to
  // setKvFailWrites.
  a->on = state == "fail";
  return true;
}

// parseAction searches this table by verb. The list of actions in its error message is written by
// hand, so a new verb has to be added in both places.
const struct {
  const char* verb;
  VerbParser parse;
} kVerbs[] = {
    {"module_out", parseModule}, {"module_in", parseModule},
    {"sensor", parseSensor},     {"switch", parseSwitch},
    {"limit", parseLimit},       {"overheat", parseOverheat},
    {"set", parseSet},           {"power_cycle", parsePowerCycle},
    {"reset", parseReset},       {"store", parseStore},
};

bool parseSend(const json& j, Action* out, std::string* error) {
  // Each contains() counts as 0 or 1, so the sum tells how many of the three keys are present.
  // parseAction calls this only when there is at least one.
  const int kinds = j.contains("send") + j.contains("http") + j.contains("http_request");
  const std::string name = j.contains("send")   ? "send"
                           : j.contains("http") ? "http"
                                                : "http_request";
  // Points into name, which must therefore stay alive and unchanged for as long as key is used.
  const char* key = name.c_str();
  if (j.contains("do") || kinds > 1) {
    return fail("an action has one of 'send', 'http', 'http_request' or 'do'", error);
  }
  Action a;
  a.kind = name == "send"   ? Action::Kind::Send
           : name == "http" ? Action::Kind::Http
                            : Action::Kind::HttpRequest;
  // A raw request is sent as its full text, so it alone may contain line breaks and take 'close'.
  const bool raw = a.kind == Action::Kind::HttpRequest;
  if (!j[key].is_string()) {
    return fail(
        std::string("'") + key + "' takes " + (raw ? "the request" : "the command") + ", as a text",
        error);
  }
  a.line = j[key].get<std::string>();
  if (raw ? !onlyKeys(j, {key, "bytes", "close"}, error) : !onlyKeys(j, {key, "bytes"}, error)) {
    return false;
  }
  if (j.contains("bytes")) {
    if (!j["bytes"].is_boolean()) return fail("'bytes' takes true or false", error);
    // Input and output are the same string here. That works because bytesFromText collects its
    // result in a local string and assigns it at the end.
    if (j["bytes"].get<bool>() && !bytesFromText(a.line, &a.line)) {
      return fail("with 'bytes', each character stands for one byte: \\x00 to \\xff", error);
    }
  }
  if (j.contains("close")) {
    if (!j["close"].is_boolean()) return fail("'close' takes true or false", error);
    a.close = j["close"].get<bool>();
  }
  // Even a line break at the very end is refused.
  if (!raw && a.line.find_first_of("\r\n") != std::string::npos) {
    return fail(std::string("'") + key + "' takes a single line", error);
  }
  *out = a;
  return true;
}

}  // namespace

// Turns each character from U+0000 to U+00FF into the byte of the same value. U+00E9 arrives as C3
// A9: the low two bits of C3 shifted up give C0, the low six bits of A9 give 29, and together they
// make E9. U+0100 starts with C4 and is refused, leaving *out unchanged.
bool bytesFromText(const std::string& utf8, std::string* out) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // Two-byte forms of U+0080 to U+00FF; the text is valid UTF-8 already.
      bytes += static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3F));
    } else {
      return false;
    }
  }
  *out = bytes;
  return true;
}

// The sending keys are looked at before 'do', so an action with both reaches parseSend and gets
// its message about having only one. *out is assigned only on success.
bool parseAction(const json& j, Action* out, std::string* error) {
  if (!j.is_object()) return fail("an action is an object", error);
  if (j.contains("send") || j.contains("http") || j.contains("http_request")) {
    return parseSend(j, out, error);
  }
  std::string verb;
  // The message from text() is replaced by one that also mentions 'send'.
  if (!text(j, "do", &verb, error)) return fail("an action needs 'do' (or 'send')", error);
  for (const auto& v : kVerbs) {
    if (verb != v.verb) continue;
    // A new Action for the parser, so fields it does not set keep their defaults.
    Action a;
    if (!v.parse(verb, j, &a, error)) return false;
    *out = a;
    return true;
  }
  return fail("unknown action '" + verb +
                  "' (send, http, http_request, module_out, module_in, sensor, switch, limit, "
                  "overheat, set, power_cycle, reset, store)",
              error);
}

namespace {

// One step per kind of action on the machine; each false with a message when it cannot.
bool applyModule(const Action& a, std::string* error) {
  if (sim::machine().chain().kind(a.position) == sim::ExpansionKind::None) {
    return fail("no module is fitted at position " + std::to_string(a.position), error);
  }
  if (a.kind == Action::Kind::ModuleOut) {
    sim::machine().chain().remove(a.position);
  } else {
    sim::machine().chain().restore(a.position);
  }
  return true;
}

// Any name other than the first three selects the main heater's sensor, so this relies on
// parseSensor having checked the name.
void applySensor(const Action& a, sim::Machine& m) {
  sim::Station& s = m.plant().station(a.station);
  sim::Sensor& sensor = a.sensor == "pressure"     ? s.pressureSensor
                        : a.sensor == "fluid"      ? s.fluidSensor
                        : a.sensor == "aux_heater" ? s.auxSensor
                                                   : s.mainSensor;
  sensor.setFault(a.fault, a.counts);
  // Published after the fault is set, so that what is published already includes it.
  m.publishSensors();
}

// The name only chooses which field to write; anything unmatched means the limit switch. "ok"
// stores None and so ends an earlier fault.
void applySwitch(const Action& a, sim::Machine& m) {
  sim::PrintBar& bar = m.plant().printBar(a.bar);
  sim::SwitchStuck* target = a.which == "up"     ? &bar.stuckUp
                             : a.which == "wipe" ? &bar.stuckWipe
                             : a.which == "down" ? &bar.stuckDown
                             : a.which == "home" ? &bar.stuckHome
                                                 : &bar.stuckLimit;
  *target = a.stuck;
  m.publishSensors();
}

bool applyLimit(const Action& a, std::string* error) {
  sim::TicDevice* tic = sim::machine().tic(a.axis);
  // An axis number can be in range and still have no device, which shows only now, when the action
  // is applied.
  if (!tic) return fail("stepper axis " + std::to_string(a.axis) + " is not fitted", error);
  if (a.which == "forward") {
    tic->forceForwardLimit(a.force);
  } else {
    tic->forceReverseLimit(a.force);
  }
  return true;
}

void applyOverheat(const Action& a, sim::Machine& m) {
  sim::StationThermal& t = m.plant().station(a.station).thermal;
  (a.mainHeater ? t.mainOverheat : t.auxOverheat) = a.on;
}

// parseSet has let through only known keys with numeric values, so get<double> cannot throw here.
// Each key writes its own field, which makes the order of the loop irrelevant, and the sensors are
// published once after all of them.
void applySet(const Action& a, sim::Machine& m) {
  sim::Station& s = m.plant().station(a.station);
  for (auto it = a.set.begin(); it != a.set.end(); ++it) {
    const double v = it.value().get<double>();
    const std::string& k = it.key();
    if (k == "pressure_pu") s.fluid.state().pressurePu = v;
    if (k == "supply_ml") s.fluid.state().supplyMl = v;
    if (k == "flush_ml") s.fluid.state().flushMl = v;
    if (k == "fluid_c") s.thermal.state().fluidC = v;
    if (k == "main_heater_c") s.thermal.state().mainC = v;
    if (k == "aux_heater_c") s.thermal.state().auxC = v;
  }
  m.publishSensors();
}

// Actions on the plant need the simulated machine.
bool applyToPlant(const Action& a, std::string* error) {
  sim::Machine* m = &sim::machine();
  // Checked before anything is changed, so a refused action leaves the plant as it was.
  if (!m->plantWired()) return fail("no simulated machine is installed", error);
  // An action has one kind, so at most one of these runs. A kind not listed would report success
  // without doing anything, so a new plant action needs a line here as well as its case in
  // applyAction.
  if (a.kind == Action::Kind::Sensor) applySensor(a, *m);
  if (a.kind == Action::Kind::Switch) applySwitch(a, *m);
  if (a.kind == Action::Kind::Overheat) applyOverheat(a, *m);
  if (a.kind == Action::Kind::Set) applySet(a, *m);
  return true;
}

}  // namespace

// Works from the parsed action alone and passes itself as the target.
bool ActionTarget::apply(const nlohmann::json& j, const Action& a, std::string* error) {
  (void)j;
  return applyAction(a, *this, error);
}

// Lines, HTTP, power cycles and resets go to the target, whereas modules, limits and plant actions
// reach the global simulated machine and the store setting goes to the host. A power cycle, reset
// or sent line is reported as done without looking at any result.
bool applyAction(const Action& a, ActionTarget& target, std::string* error) {
  switch (a.kind) {
    case Action::Kind::Send:
      target.sendLine(a.line);
      return true;
    case Action::Kind::Http:
      return target.sendHttp(a.line, error);
    case Action::Kind::HttpRequest:
      return target.sendHttpRequest(a.line, a.close, error);
    case Action::Kind::ModuleOut:
    case Action::Kind::ModuleIn:
      return applyModule(a, error);
    case Action::Kind::Sensor:
    case Action::Kind::Switch:
    case Action::Kind::Overheat:
    case Action::Kind::Set:
      return applyToPlant(a, error);
    case Action::Kind::Limit:
      return applyLimit(a, error);
    case Action::Kind::PowerCycle:
      target.powerCycle(a.offMs);
      return true;
    case Action::Kind::Reset:
      target.resetController();
      return true;
    case Action::Kind::Store:
      host::setKvFailWrites(a.on);
      return true;
  }
  // Every case above returns, so this is reached only by a kind without a case.
  return fail("unknown action", error);
}

}  // namespace twin
