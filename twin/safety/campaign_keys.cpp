// The campaigns' keys from the controller's protocol schema, and the campaigns' own narrowings.
#include "twin/safety/campaign_keys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace twin {
namespace safety {

// The schema's text, built into the twin from docs/protocol.schema.json.
extern const char kProtocolSchemaText[];

namespace {

using nlohmann::ordered_json;

// Where the campaigns draw a setting's rated values over other bounds than its key table row
// offers (a key, or "unit:" and a unit for every key of that unit). The wide draws beyond them
// stay as for any key.
struct Narrowing {
  const char* key;
  double lo, hi;
};
const Narrowing kNarrowings[] = {
    // The table offers no range (the pump's flow scale): drawn around its power-up value, 100.
    {"PUMP_FLOWRATE", 50, 200},
    // Below 40 °C the overheat latch (at the limit + 20 °C) trips near the default machine's
    // 20 °C ambient, and the campaign would spend its hours latched with every heater off.
    {"MAX_HEATER_TEMP_C", 40, 100},
    // The table's 1 000 000 steps guard the variable; the axes travel 0 to 30 000 steps (the
    // lift, the longer one, on the default machine), where the print bar's sequences run
    // through rather than end on a limit switch every time.
    {"unit:steps", 0, 30000},
};

// Settings of the schema no settings line draws, each with its reason.
const char* const kNotDrawn[][2] = {
    {"REBOOT", "drawn as an event of its own, beside CLEAR_MEMORY"},
    {"CLEAR_MEMORY", "drawn as an event of its own, beside REBOOT"},
    {"OVERHEAT", "the acknowledgement {\"OVERHEAT\":0}, drawn as an event of its own"},
    {"RTC_SETUP", "the clock: the twin's virtual clock is the campaign's time base"},
    {"PULLER", "no range in the table, and the controller acts on none of its values"},
    {"PID_I_MULTIPLIER", "no range in the table, and the controller acts on none of its values"},
    {"GUI_Printbar", "no range in the table, and the controller acts on none of its values"},
    {"GUI_NumStations", "no range in the table, and the controller acts on none of its values"},
};

const Narrowing* narrowingOf(const std::string& key, const ordered_json& p) {
  const std::string unit = p.value("x-unit", "");
  for (const Narrowing& n : kNarrowings) {
    if (key == n.key || (!unit.empty() && "unit:" + unit == n.key)) return &n;
  }
  return nullptr;
}

bool listedNotDrawn(const std::string& key) {
  for (const auto& n : kNotDrawn) {
    if (key == n[0]) return true;
  }
  return false;
}

}  // namespace

CampaignKeys campaignKeysFromSchema(const std::string& schemaText, std::string* error) {
  const ordered_json schema = ordered_json::parse(schemaText, nullptr, false);
  const ordered_json* props = nullptr;
  if (schema.is_object()) {
    const auto defs = schema.find("$defs");
    if (defs != schema.end() && defs->is_object() && defs->contains("command")) {
      const ordered_json& command = (*defs)["command"];
      if (command.is_object() && command.contains("properties") &&
          command["properties"].is_object()) {
        props = &command["properties"];
      }
    }
  }
  if (!props) {
    *error = "is not the controller's protocol schema (no $defs/command/properties)";
    return {};
  }
  CampaignKeys keys;
  for (const auto& n : kNotDrawn) keys.notDrawn[n[0]] = n[1];
  auto seen = [](const std::vector<std::string>& v, const std::string& k) {
    return std::find(v.begin(), v.end(), k) != v.end();
  };
  std::vector<std::string> done;  // per-station keys are taken once, at their first station
  for (auto it = props->begin(); it != props->end(); ++it) {
    const ordered_json& p = it.value();
    if (!p.is_object() || !p.contains("x-apply")) continue;  // not a setting (GET, id, ...)
    const std::string key = p.value("x-station-key", it.key());
    if (seen(done, key)) continue;
    done.push_back(key);
    const std::string type = p.value("type", "");
    if (p.contains("x-modes")) {
      keys.modeKey = key;
      // RUN four times as often as a manual mode and STOP twice, so that the sessions spend
      // their time regulating; then two texts the table does not hold: a table word in lower
      // case (the controller matches modes exactly) and an unknown word.
      for (const auto& m : p["x-modes"].items()) {
        const ordered_json& does = m.value();
        const bool regulates =
            std::find(does.begin(), does.end(), ordered_json("regulates")) != does.end();
        const int times = regulates ? 4 : does.empty() ? 2 : 1;
        for (int k = 0; k < times; ++k) keys.modes.push_back(m.key());
      }
      if (!keys.modes.empty()) {
        std::string lower = keys.modes.front();
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        keys.modes.push_back(lower);
        keys.modes.push_back("HALT");
      }
      continue;
    }
    if (p.contains("x-sets") && p["x-sets"].is_array()) {
      for (const ordered_json& k : p["x-sets"]) {
        if (k.is_string()) keys.family[k.get<std::string>()] = key;
      }
      keys.family[key] = key;
    }
    if (p.contains("enum")) {
      // An all-stations key over texts: the one that sets every station's mode.
      if (p.contains("x-sets")) keys.allModesKey = key;
      continue;
    }
    if (listedNotDrawn(key)) continue;
    if (type == "string") {
      if (p.value("x-stored", false)) keys.names.push_back(key);
      continue;
    }
    if (type != "number" && type != "integer") continue;
    double lo = 0, hi = -1;
    if (p.contains("minimum") && p.contains("maximum")) {
      lo = p["minimum"].get<double>();
      hi = p["maximum"].get<double>();
    }
    if (const Narrowing* n = narrowingOf(key, p)) {
      lo = n->lo;
      hi = n->hi;
    }
    if (lo > hi) {
      // A setting with nothing to draw from: named, so that a new one cannot go undrawn unseen.
      keys.notDrawn[key] = "no range in the table and no narrowing of the campaigns";
      continue;
    }
    // The controller's address (IP1_SETUP to IP4_SETUP) is drawn as any setting: taken at the
    // next start-up, it changes nothing the session reaches, since the twin serves the
    // controller's HTTP port on its loopback endpoint whatever the address says.
    // The wide draws: as far again beyond either end as the range is wide.
    const double span = hi - lo;
    keys.settings.push_back({key, lo, hi, lo - span, hi + span, type == "integer"});
  }
  if (keys.modeKey.empty() || keys.allModesKey.empty() || keys.settings.empty()) {
    *error = "names no station modes, no all-stations mode key or no setting with a range";
    return {};
  }
  return keys;
}

const CampaignKeys& controllerCampaignKeys() {
  static const CampaignKeys keys = [] {
    std::string error;
    CampaignKeys k = campaignKeysFromSchema(kProtocolSchemaText, &error);
    if (k.settings.empty()) {
      // Built from a checked-in, generated file: a broken one is a broken build.
      std::fprintf(stderr, "the built-in protocol schema %s\n", error.c_str());
      std::abort();
    }
    return k;
  }();
  return keys;
}

}  // namespace safety
}  // namespace twin
