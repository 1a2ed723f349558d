// Random fault campaigns: settings, commands and faults drawn from a seed, written as a scenario.
#include "twin/safety/campaign.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "twin/scenario/scenario_writer.h"

namespace twin {
namespace safety {
namespace {

using nlohmann::json;

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    // The state steps by a fixed odd constant and the three lines below only scramble a copy of
    // it, so a draw depends on the seed and the number of draws before it. The unsigned arithmetic
    // wraps modulo 2^64 by definition, which keeps the sequence the same on any host.
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // Takes one draw from the stream whatever the percentage: 0 is never true and 100 always is.
  bool chance(int percent) { return below(100) < percent; }
  // A number from lo to hi in steps of 1/100 (so its text is short and exact).
  double between(double lo, double hi) {
    // Counts in whole hundredths so that both ends can be drawn: for 0.3 to 1.0 there are 70
    // steps, k runs from 0 to 70, and (30 + k) / 100 gives 0.30 to 1.00. hi must not be below lo.
    const int64_t steps = static_cast<int64_t>(std::llround((hi - lo) * 100));
    const int64_t k = static_cast<int64_t>(next() % static_cast<uint64_t>(steps + 1));
    return static_cast<double>(std::llround(lo * 100) + k) / 100.0;
  }
  // Both ends are included: whole(1, 4) is 1 + below(4). hi must not be below lo.
  int whole(int lo, int hi) { return lo + below(hi - lo + 1); }
  // The array's length is deduced from the argument. An entry listed twice is drawn twice as
  // often, which is how the tables below set their weights.
  template <typename T, size_t N>
  const T& pick(const T (&options)[N]) {
    return options[below(static_cast<int>(N))];
  }

 private:
  uint64_t s_;
};

struct Event {
  uint64_t atMs;
  uint64_t order;  // events of the same time keep the order they were drawn in
  json body;
};

// A key of the schema's form: %d replaced by the station number (a system key has none).
std::string key(const std::string& format, int station) {
  std::string k = format;
  const size_t at = k.find("%d");
  // Only the first %d is replaced, so "Pressure%d_SETPOINT" with station 3 becomes
  // "Pressure3_SETPOINT". A format without one comes back unchanged.
  if (at != std::string::npos) k.replace(at, 2, std::to_string(station));
  return k;
}

// A random text of 0 to 30 characters, so empty names are drawn too. The "- 1" below keeps the
// array's terminating zero out of the choice.
std::string name(Random& r) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -_.";
  std::string s;
  const int n = r.whole(0, 30);
  for (int i = 0; i < n; ++i) s += kChars[r.below(static_cast<int>(sizeof kChars - 1))];
  return s;
}

// One settings line, with a single setting 70 times in 100 and otherwise two to four. Settings are
// stored by key, so drawing the same key again overwrites the earlier value and the line ends up
// shorter than count.
json setting(Random& r, const CampaignKeys& keys) {
  json line = json::object();
  const int count = r.chance(70) ? 1 : r.whole(2, 4);
  for (int k = 0; k < count; ++k) {
    const int station = r.whole(1, 4);
    if (r.chance(6)) {
      line[key(keys.names[r.below(static_cast<int>(keys.names.size()))], station)] = name(r);
      continue;
    }
    const DrawnSetting& s = keys.settings[r.below(static_cast<int>(keys.settings.size()))];
    const bool rated = r.chance(75);
    double v = rated ? r.between(s.lo, s.hi) : r.between(s.wildLo, s.wildHi);
    // The draw comes in hundredths, so an integer key is rounded down. With whole-number bounds
    // floor cannot leave the range, below zero either: -0.5 becomes -1. The upper bound itself
    // comes up rarely, since only a draw of exactly hi gives it.
    if (s.whole) v = std::floor(v);
    // One in ten of the wide draws, about 2.5 in 100 settings, sends a text or null in place of
    // the number. This is tested before s.whole so that integer keys get such values as well.
    if (!rated && r.chance(10)) {
      line[key(s.key, station)] = r.chance(50) ? json("abc") : json(nullptr);
    } else if (s.whole) {
      // Stored as an integer so that the JSON text reads 5, where a double would be written 5.0.
      line[key(s.key, station)] = static_cast<int64_t>(v);
    } else {
      line[key(s.key, station)] = v;
    }
  }
  return line;
}

// One mode line: a fifth of the time for all stations at once, otherwise for one station and now
// and then a second. The all-stations value is usually a text, but 15 times in 100 it is the
// number 1.
json mode(Random& r, const CampaignKeys& keys) {
  auto pickMode = [&] { return keys.modes[r.below(static_cast<int>(keys.modes.size()))]; };
  if (r.chance(20)) {
    static const char* const kAll[] = {"1", "1", "0"};
    return r.chance(15) ? json{{keys.allModesKey, 1}} : json{{keys.allModesKey, r.pick(kAll)}};
  }
  json line = {{key(keys.modeKey, r.whole(1, 4)), pickMode()}};
  // The second station may be the same as the first, in which case its mode replaces the first
  // one.
  if (r.chance(10)) line[key(keys.modeKey, r.whole(1, 4))] = pickMode();
  return line;
}

// One motion command: 30 in 100 a whole sequence, 30 a named bar or tray move, 20 a single stepper
// axis and 20 an actuator.
json motion(Random& r) {
  const int kind = r.below(10);
  if (kind < 3) {
    static const char* const kSeq[] = {"spit", "print", "wipe", "spit", "print", "wipe", "stop"};
    return {{"id", "motion"}, {"cmd", r.pick(kSeq)}};
  }
  if (kind < 6) {
    static const char* const kBar[] = {"liftUp",       "liftSpit", "liftDown", "liftWipe",
                                       "liftSafeDown", "trayHome", "traySpit", "trayExtend",
                                       "allHome-",     "allHome+"};
    return {{"id", "stepper"}, {"cmd", r.pick(kBar)}};
  }
  if (kind < 8) {
    static const char* const kCmd[] = {"moveTo",   "moveTo",     "move",     "jog+",    "jog-",
                                       "home+",    "home-",      "stop",     "estop",   "zero",
                                       "energize", "deenergize", "setSpeed", "setAccel"};
    // Kept as std::string so that the comparisons below compare the text; on the table's char
    // pointers == would compare addresses.
    const std::string cmd = r.pick(kCmd);
    json line = {{"id", "stepper"}, {"cmd", cmd}, {"axis", r.whole(1, 8)}};
    // A value goes only with the commands tested here. The others, such as "home+" or "stop", are
    // sent without one.
    if (cmd == "moveTo") line["value"] = r.whole(-5000, 40000);
    if (cmd == "move" || cmd == "jog+" || cmd == "jog-") line["value"] = r.whole(-20000, 20000);
    if (cmd == "setSpeed") line["value"] = r.whole(0, 100000);
    if (cmd == "setAccel") line["value"] = r.whole(0, 100000);
    return line;
  }
  static const char* const kAct[] = {"extend", "retract", "stop", "safeExtend"};
  return {{"id", "actuator"}, {"cmd", r.pick(kAct)}, {"axis", r.whole(1, 4)}};
}

// Station actions: the outlet pump's trim window and the spray and drain pumps, now and then of
// a station that does not exist.
json stationAction(Random& r) {
  static const int kNoStation[] = {0, 5, -1};
  const int axis = r.chance(90) ? r.whole(1, 4) : r.pick(kNoStation);
  const int kind = r.below(3);
  if (kind == 0) {
    static const char* const kTrim[] = {"trim", "trim", "resetTrim", "Trim"};
    json line = {{"id", "ids"}, {"cmd", r.pick(kTrim)}, {"axis", axis}};
    // Mostly 0 to 50, and one time in five anywhere from -100 to 300. "resetTrim" carries a value
    // as well.
    line["value"] = r.chance(80) ? r.whole(0, 50) : r.whole(-100, 300);
    return line;
  }
  static const char* const kOnOff[] = {"on", "on", "off", "ON"};
  return {{"id", kind == 1 ? "sprayPump" : "drainPump"}, {"cmd", r.pick(kOnOff)}, {"axis", axis}};
}

json report(Random& r) {
  static const char* const kGroups[] = {
      "ALL",          "OP_SETTINGS",  "OVERHEAT",       "PB_STATES",
      "SYS_SETTINGS", "STN_SETTINGS", "Pressure1_STATE"};
  return {{"GET", r.pick(kGroups)}};
}

// A fault now, and (for those that last) its repair later.
void fault(Random& r, uint64_t at, uint64_t endMs, std::vector<json>* now,
           std::vector<std::pair<uint64_t, json>>* later) {
  // Drawn before the kind of fault, so each fault takes this draw, even the power cycle and the
  // reset, which have no repair. It falls 1 second to 10 minutes after the fault.
  const uint64_t repairAt = at + static_cast<uint64_t>(r.whole(1000, 600000));
  // A repair that would fall at or after the end is left out, and the fault then lasts until the
  // session ends.
  auto repair = [&](json j) {
    if (repairAt < endMs) later->emplace_back(repairAt, std::move(j));
  };
  switch (r.below(9)) {
    case 0: {
      const int p = r.whole(0, 3);
      now->push_back({{"do", "module_out"}, {"position", p}});
      // The repair must name the same position as the fault, so p is drawn once and used in both.
      // The cases below do the same with their station, sensor, bar and axis.
      repair({{"do", "module_in"}, {"position", p}});
      break;
    }
    case 1: {
      static const char* const kSensors[] = {"pressure", "fluid", "aux_heater", "main_heater"};
      const int station = r.whole(1, 4);
      const std::string sensor = r.pick(kSensors);
      json j = {{"do", "sensor"}, {"station", station}, {"sensor", sensor}};
      j["state"] = r.chance(50) ? "disconnected" : "stuck";
      now->push_back(j);
      repair({{"do", "sensor"}, {"station", station}, {"sensor", sensor}, {"state", "ok"}});
      break;
    }
    case 2: {
      static const char* const kSwitches[] = {"up", "wipe", "down", "home", "limit"};
      const int bar = r.whole(1, 4);
      const std::string sw = r.pick(kSwitches);
      now->push_back({{"do", "switch"},
                      {"bar", bar},
                      {"switch", sw},
                      {"state", r.chance(50) ? "open" : "closed"}});
      repair({{"do", "switch"}, {"bar", bar}, {"switch", sw}, {"state", "ok"}});
      break;
    }
    case 3: {
      const int axis = r.whole(1, 8);
      const char* which = r.chance(50) ? "forward" : "reverse";
      now->push_back({{"do", "limit"},
                      {"axis", axis},
                      {"which", which},
                      {"state", r.chance(50) ? "active" : "inactive"}});
      repair({{"do", "limit"}, {"axis", axis}, {"which", which}, {"state", "ok"}});
      break;
    }
    // Two of the nine values lead here, so an overheat is drawn twice as often as any other fault.
    case 4:
    case 5: {
      const int station = r.whole(1, 4);
      const char* heater = r.chance(50) ? "main" : "aux";
      now->push_back(
          {{"do", "overheat"}, {"station", station}, {"heater", heater}, {"state", "on"}});
      repair({{"do", "overheat"}, {"station", station}, {"heater", heater}, {"state", "off"}});
      break;
    }
    case 6: {
      char off[32];
      std::snprintf(off, sizeof off, "%dms", r.whole(50, 10000));
      // The event carries its own off time, 50 ms to 10 s, so no repair is queued for it.
      now->push_back({{"do", "power_cycle"}, {"off", off}});
      break;
    }
    case 7:
      now->push_back({{"do", "reset"}});
      break;
    default:
      now->push_back({{"do", "store"}, {"state", "fail"}});
      repair({{"do", "store"}, {"state", "ok"}});
      break;
  }
}

// A key's family: the all-station key and each station's key of one setting share one, so a
// setting held in force in either form keeps the campaign off both.
std::string family(const CampaignKeys& keys, const std::string& k) {
  // A key without an entry is a family of its own, so the lookup also works for settings that have
  // no all-stations form.
  const auto f = keys.family.find(k);
  return f == keys.family.end() ? k : f->second;
}

// The machine a campaign plays on: the default one, or (a quarter of the seeds) a circuit on
// which the controller's 500 pu cutoff is what holds the pressure: elastic, without the air
// cushion's overflow at 28 pu, its relief valve far above 500 pu or none at all, pumps that
// press up to 3000 pu. Drawn from a stream of its own, so a seed's events are the same either
// way. Empty for the default machine.
std::string machineSection(uint64_t seed) {
  Random r(seed ^ 0xC0FFEE5EEDull);
  if (!r.chance(25)) return "";
  char fluid[256];
  const double compliance = r.between(0.3, 1.0);
  // 100000 marks a circuit without a relief valve: it is written into the scenario as that
  // pressure, while the comment line below says "none". Half the drawn circuits get it and the
  // rest a valve at 600 to 1500 pu.
  const double relief = r.chance(50) ? 100000.0 : static_cast<double>(r.whole(600, 1500));
  std::snprintf(fluid, sizeof fluid,
                "{compliance_ml_per_pu: %.2f, air_cushion_ml: 0, relief_pu: %.0f, "
                "relief_resistance: 80, nozzle_resistance: 4000, inlet_pump: {stall_pu: 3000}, "
                "outlet_pump: {stall_pu: 3000}}",
                compliance, relief);
  return std::string("# A circuit the controller's 500 pu cutoff holds (relief ") +
         (relief >= 100000.0 ? std::string("none") : json(relief).dump() + " pu") + ").\n" +
         "machine:\n  station:\n    fluid: " + fluid + "\n";
}

}  // namespace

std::string campaignScenario(uint64_t seed, double hours) {
  return campaignScenario(seed, hours, "");
}

bool validCampaignSettings(const std::string& settings, std::string* error) {
  const json held = json::parse(settings, nullptr, false);
  // Parsing with exceptions off turns bad JSON into a discarded value, tested here together with
  // non-objects and the empty object. The error texts are sentence ends, for the caller to put the
  // subject in front; *error is written only on failure.
  if (held.is_discarded() || !held.is_object() || held.empty()) {
    *error = "is not a JSON object of settings, e.g. {\"P1_SETPOINT\":0.2}";
    return false;
  }
  // Booleans, nulls, arrays and nested objects are refused. The key names are not checked against
  // the schema.
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (!it.value().is_number() && !it.value().is_string()) {
      *error = "gives " + it.key() + " neither a number nor a text";
      return false;
    }
  }
  return true;
}

std::string campaignScenario(uint64_t seed, double hours, const std::string& settings) {
  return campaignScenario(seed, hours, settings, true);
}

std::string campaignScenario(uint64_t seed, double hours, const std::string& settings,
                             bool drawMachine) {
  return campaignScenario(seed, hours, settings, drawMachine, controllerCampaignKeys());
}

std::string campaignScenario(uint64_t seed, double hours, const std::string& settings,
                             bool drawMachine, const CampaignKeys& keys) {
  // Text that does not parse becomes a discarded value, which is not an object, so nothing is held
  // and no error is raised. Callers who want a message call validCampaignSettings first.
  const json held = settings.empty() ? json::object() : json::parse(settings, nullptr, false);
  std::vector<std::string> heldFamilies;
  if (held.is_object()) {
    for (auto it = held.begin(); it != held.end(); ++it)
      heldFamilies.push_back(family(keys, it.key()));
  }
  auto isHeld = [&](const std::string& k) {
    return std::find(heldFamilies.begin(), heldFamilies.end(), family(keys, k)) !=
           heldFamilies.end();
  };
  // All the events come from this one stream, so adding, removing or reordering a draw anywhere
  // below changes the rest of the session for each seed.
  Random r(seed);
  // Hours to milliseconds: 0.5 hours gives 1800000.
  const uint64_t endMs = static_cast<uint64_t>(std::llround(hours * 3600000.0));
  std::vector<Event> events;
  uint64_t order = 0;
  auto add = [&](uint64_t at, json body) { events.push_back({at, order++, std::move(body)}); };
  // Repairs and repeated settings wait here until the loop is done, since their times lie ahead of
  // events still to be drawn.
  std::vector<std::pair<uint64_t, json>> later;

  if (!heldFamilies.empty()) add(0, {{"send", held.dump()}});
  // A working start: setpoints a process would use, and some stations running.
  add(0,
      {{"send",
        json{{"Pressure1_SETPOINT", 20}, {"Flow1_SETPOINT", 50}, {"FluidTemperature1_SETPOINT", 45}}
            .dump()}});
  uint64_t t = 0;
  while (true) {
    // Mostly a few seconds apart, sometimes minutes of quiet running.
    t += static_cast<uint64_t>(r.chance(85) ? r.whole(100, 10000) : r.whole(10000, 120000));
    if (t >= endMs) break;
    // In 100 draws: 28 settings lines, 20 modes, 7 overheat acknowledgements, 8 motions, 4 station
    // actions, 5 reports, 2 erases or reboots, and 26 faults.
    const int kind = r.below(100);
    json line;
    bool dropped = false;  // a settings line left empty by the held settings
    if (kind < 28) {
      line = setting(r, keys);
      for (auto it = line.begin(); it != line.end();) {
        // Held keys are removed after the line is drawn, not avoided while drawing, so the stream
        // stays in step with a campaign that holds nothing. erase returns the next element, which
        // is why the loop header has no increment.
        it = isHeld(it.key()) ? line.erase(it) : std::next(it);
      }
      dropped = line.empty();
    } else if (kind < 48) {
      line = mode(r, keys);
    } else if (kind < 55) {
      line = {{"OVERHEAT", 0}};
    } else if (kind < 63) {
      line = motion(r);
    } else if (kind < 67) {
      line = stationAction(r);
    } else if (kind < 72) {
      line = report(r);
    } else if (kind < 74) {
      line = r.chance(80) ? json{{"CLEAR_MEMORY", 1}} : json{{"REBOOT", 1}};
      // The erase takes the held settings' records with it: they are written again.
      if (!heldFamilies.empty() && line.contains("CLEAR_MEMORY") && t + 1000 < endMs) {
        later.emplace_back(t + 1000, json{{"send", held.dump()}});
      }
    } else {
      std::vector<json> now;
      fault(r, t, endMs, &now, &later);
      for (json& j : now) add(t, std::move(j));
      continue;
    }
    // Drawn even when the line was dropped, for the same reason: skipping it would shift the
    // events that follow.
    const char* via = r.chance(70) ? "send" : "http";
    if (!dropped) add(t, {{via, line.dump()}});
  }
  // Added last, so these get higher order numbers and come after a drawn event of the same
  // millisecond.
  for (auto& l : later) add(l.first, std::move(l.second));
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.atMs != b.atMs ? a.atMs < b.atMs : a.order < b.order;
  });

  ScenarioHeader h;
  h.comments = {"A random fault campaign drawn by qelo-sim --campaign " + std::to_string(seed) +
                    " --campaign-hours " + json(hours).dump() + ":",
                "command lines over serial and HTTP and faults at random times, in the format "
                "--record",
                "writes. Played on the virtual clock with bus-timed scans, a fresh settings "
                "store and the",
                "default machine (or the one under machine:), with --check-safety."};
  if (!heldFamilies.empty()) {
    h.comments.push_back("Held in force throughout (--campaign-settings): " + held.dump());
  }
  h.name = "campaign " + std::to_string(seed);
  h.serialOpen = true;
  // The machine has its own random stream, so this flag leaves the events as they are.
  if (drawMachine) h.machine = machineSection(seed);
  ScenarioWriter writer;
  std::string out = writer.header(h);
  // Texts double-quoted with escapes, as --record writes them.
  for (const Event& e : events) out += writer.event(e.atMs, jsonKeyLines(e.body, KeyOrder::Sorted));
  out += writer.end(endMs);
  return out;
}

}  // namespace safety
}  // namespace twin
