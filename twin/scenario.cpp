/*
 * Turns the YAML text of a scenario into a list of events sorted by time, with an end time. Each
 * event node becomes ordered JSON, then text, then plain JSON, from which parseDuration takes its
 * time and parseAction its action. The caller's scenario is assigned only once the whole text has
 * been accepted, so a failed parse leaves it as it was and gives a message instead, with the line
 * where one is known.
 */
#include "twin/scenario.h"

#include <algorithm>

#include "twin/machine_config.h"

namespace twin {
namespace {

nlohmann::ordered_json toOrdered(const YAML::Node& n);

// Types are tried from narrow to wide: null, bool, integer, floating point, text. So 12 becomes an
// integer, 1.5 a double, and 2s, which neither number conversion takes, stays text for
// parseDuration.
nlohmann::ordered_json scalar(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  if (n.Tag() == "!") return s;  // quoted: a text whatever it looks like
  if (s == "~" || s == "null" || s.empty()) return nullptr;
  bool b = false;
  // yaml-cpp would also read on, off, yes and no as booleans. Only these two spellings may be,
  // since the overheat action needs "on" and "off" as texts.
  if (s == "true" || s == "false") {
    YAML::convert<bool>::decode(n, b);
    return b;
  }
  long long i = 0;
  if (YAML::convert<long long>::decode(n, i)) return i;
  double d = 0;
  // The digit test keeps .inf and .nan as texts: yaml-cpp reads them as doubles, which JSON cannot
  // hold.
  if (s.find_first_of("0123456789") != std::string::npos && YAML::convert<double>::decode(n, d)) {
    return d;
  }
  return s;
}

nlohmann::ordered_json toOrdered(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Scalar:
      return scalar(n);
    case YAML::NodeType::Sequence: {
      nlohmann::ordered_json a = nlohmann::ordered_json::array();
      for (const auto& item : n) a.push_back(toOrdered(item));
      return a;
    }
    case YAML::NodeType::Map: {
      nlohmann::ordered_json o = nlohmann::ordered_json::object();
      for (const auto& kv : n) {
        const std::string key = kv.first.Scalar();
        // parseSend takes only a text, so a command written as a map is dumped here, with its keys
        // in the order written.
        if (key == "send" && kv.second.IsMap()) {
          o[key] = toOrdered(kv.second).dump();
        } else {
          o[key] = toOrdered(kv.second);
        }
      }
      return o;
    }
    default:
      return nullptr;
  }
}

std::string lineOf(const YAML::Mark& m) {
  return "line " + std::to_string(m.line + 1) + ": ";
}

std::string lineOf(const YAML::Node& n) {
  return lineOf(n.Mark());
}

}  // namespace

// Plain json sorts its keys, but a 'send' map is already text by then and keeps its order. dump()
// throws on invalid UTF-8, which parseScenario catches.
nlohmann::json yamlToJson(const YAML::Node& n) {
  return nlohmann::json::parse(toOrdered(n).dump());
}

bool parseScenario(const std::string& text, Scenario* out, std::string* error) {
  Scenario sc;
  YAML::Mark converting = YAML::Mark::null_mark();  // the node being turned into JSON
  try {
    const YAML::Node root = YAML::Load(text);
    if (!root.IsMap()) {
      *error = "a scenario holds 'events' (and optionally 'end')";
      return false;
    }
    for (const auto& kv : root) {
      const std::string key = kv.first.Scalar();
      if (key != "events" && key != "end" && key != "name") {
        *error = lineOf(kv.first) + "unknown key '" + key + "'";
        return false;
      }
    }
    const YAML::Node events = root["events"];
    if (!events || !events.IsSequence()) {
      *error = "a scenario needs a list of 'events'";
      return false;
    }
    for (const auto& ev : events) {
      if (!ev.IsMap()) {
        *error = lineOf(ev) + "an event holds 'at' and an action";
        return false;
      }
      // Recorded before the conversion because a JSON exception knows no YAML line.
      converting = ev.Mark();
      nlohmann::json j = yamlToJson(ev);
      ScenarioEvent e;
      e.line = ev.Mark().line + 1;
      if (!j.contains("at")) {
        *error = lineOf(ev) + "the event has no 'at'";
        return false;
      }
      std::string why;
      if (!parseDuration(j["at"], &e.atMs, &why) || !parseAction(j, &e.action, &why)) {
        *error = lineOf(ev) + why;
        return false;
      }
      // Removed only after parsing, so the summary shows the action without its time.
      j.erase("at");
      e.summary = j.dump();
      sc.events.push_back(std::move(e));
    }
    // Stable, so events with the same 'at' run in the order they were written.
    std::stable_sort(
        sc.events.begin(), sc.events.end(),
        [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.atMs < b.atMs; });
    sc.endMs = sc.events.empty() ? 0 : sc.events.back().atMs;
    if (const YAML::Node end = root["end"]) {
      uint64_t ms = 0;
      std::string why;
      converting = end.Mark();
      if (!parseDuration(yamlToJson(end), &ms, &why)) {
        *error = lineOf(end) + "end: " + why;
        return false;
      }
      if (ms < sc.endMs) {
        *error = lineOf(end) + "'end' comes before the last event";
        return false;
      }
      sc.endMs = ms;
    }
  } catch (const YAML::Exception& e) {
    *error = e.mark.is_null() ? e.msg : "line " + std::to_string(e.mark.line + 1) + ": " + e.msg;
    return false;
  } catch (const nlohmann::json::exception&) {
    // YAML takes any bytes in its texts; JSON text, and so a command line, must be UTF-8.
    *error =
        (converting.is_null() ? std::string() : lineOf(converting)) + "the text is not valid UTF-8";
    return false;
  }
  *out = std::move(sc);
  return true;
}

bool loadScenario(const std::string& path, Scenario* out, std::string* error) {
  std::string text;
  if (!readTextFile(path, &text, error)) return false;
  if (!parseScenario(text, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace twin
