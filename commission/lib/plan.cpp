// Reads a commissioning plan: timed 'send' lines only, each checked against the controller's
// own key table, every refusal with the line of the file it stands on.
#include "commission/lib/plan.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <set>

#include "commission/lib/protocol_keys.h"
#include "twin/files/machine_config.h"
#include "twin/files/yaml_schema.h"
#include "twin/scenario/actions.h"
#include "twin/scenario/scenario.h"

namespace commission {
namespace {

namespace yaml = twin::yaml;

// What an event of a scenario may hold that a plan refuses, and why.
struct Refused {
  const char* key;
  const char* why;
};
// Looked up by parseEvent for a key that is neither 'at' nor 'send'. The matching reason becomes
// the whole message after the position, so each entry has to read as a complete refusal.
const Refused kRefused[] = {
    {"do",
     "a plan sends command lines only; 'do' (a fault or an action of the twin) cannot run on "
     "a real machine"},
    {"http", "a plan sends its lines on the recorder's own link; write 'send' instead of 'http'"},
    {"http_request", "a plan sends command lines only; 'http_request' is refused"},
    {"expect", "a plan holds no expectations ('expect'); check a recording afterwards instead"},
    {"from", "a plan holds no expectations ('from')"},
    {"to", "a plan holds no expectations ('to')"},
    {"bytes", "a plan's lines are UTF-8 text; 'bytes' is refused"},
    {"close", "'close' belongs to 'http_request', which a plan refuses"},
};

// Always returns false, so a caller can set the message and fail in one return statement.
bool refuseAt(const YAML::Mark& mark, const std::string& message, std::string* error) {
  *error = yaml::at(mark) + message;
  return false;
}

// Every key a command line may hold, for the "did you mean" of an unknown one.
const std::vector<std::string>& lineKeys() {
  // Built once, on the first call, and handed out by reference. knownLineKey() fills its set from
  // this same list, so the keys that are accepted and the keys that are suggested cannot drift
  // apart.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = {"id", "cmd", "axis", "value", "GET"};
    for (const std::string& s : settingKeys()) k.push_back(s);
    return k;
  }();
  return keys;
}

// Checks the text from cheap to costly: one line, length, JSON object, not empty, known keys. Only
// the top-level keys are compared with the table; their values pass through unchecked here.
bool checkLine(const std::string& line, const YAML::Mark& mark, std::string* error) {
  // A YAML block text written with '|' keeps its final newline and is refused here as well; '|-'
  // strips it.
  if (line.find_first_of("\r\n") != std::string::npos) {
    return refuseAt(mark, "'send' takes a single line", error);
  }
  // A line of exactly kMaxCommandLine bytes still passes.
  if (line.size() > twin::kMaxCommandLine) {
    return refuseAt(mark,
                    "the line has " + std::to_string(line.size()) +
                        " characters; the controller discards a line over " +
                        std::to_string(twin::kMaxCommandLine),
                    error);
  }
  // Parsing without exceptions turns malformed text into a discarded value, which the next test
  // refuses with the line quoted.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return refuseAt(mark, "the line is not a JSON object: " + line, error);
  }
  if (j.empty()) return refuseAt(mark, "the line holds no key", error);
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (knownLineKey(it.key())) continue;
    return refuseAt(mark,
                    "unknown key '" + it.key() + "' in the line (not a setting of the controller)" +
                        yaml::didYouMean(it.key(), lineKeys()),
                    error);
  }
  return true;
}

// Appends to the plan only after every check has passed. The keys may come in either order, since
// both nodes are collected first and examined after the loop.
bool parseEvent(const YAML::Node& ev, Plan* plan, std::string* error) {
  if (!ev.IsMap()) return refuseAt(ev.Mark(), "an event holds 'at' and 'send'", error);
  YAML::Node at, send;
  bool hasAt = false, hasSend = false;
  for (const auto& kv : ev) {
    const std::string key = kv.first.Scalar();
    if (key == "at") {
      at = kv.second;
      hasAt = true;
      continue;
    }
    if (key == "send") {
      send = kv.second;
      hasSend = true;
      continue;
    }
    // Scenario keys get their own reason before the general unknown-key message is tried.
    for (const Refused& r : kRefused) {
      if (key == r.key) return refuseAt(kv.first.Mark(), r.why, error);
    }
    return refuseAt(kv.first.Mark(),
                    yaml::unknownKey(key, key, {"at", "send"}) + ": an event holds 'at' and 'send'",
                    error);
  }
  if (!hasSend) return refuseAt(ev.Mark(), "the event has no 'send'", error);
  if (!hasAt) return refuseAt(ev.Mark(), "the event has no 'at'", error);
  PlanLine pl;
  // yaml-cpp counts lines from 0, so an event on the first line of the file has mark 0 and is
  // stored as 1.
  pl.fileLine = ev.Mark().line + 1;
  std::string why;
  if (!twin::parseDuration(twin::yamlToJson(at), &pl.atMs, &why)) {
    return refuseAt(at.Mark(), "at: " + why, error);
  }
  // A mapping under 'send' is sent as its JSON text, as in a scenario.
  YAML::Node wrapped;
  wrapped["send"] = send;
  const nlohmann::json j = twin::yamlToJson(wrapped);
  if (!j["send"].is_string())
    return refuseAt(send.Mark(), "'send' takes the line, as a text", error);
  pl.line = j["send"].get<std::string>();
  if (!checkLine(pl.line, send.Mark(), error)) return false;
  plan->lines.push_back(std::move(pl));
  return true;
}

}  // namespace

// Works on a local plan and moves it to *out only at the very end, so a refused text leaves the
// caller's plan as it was. YAML and JSON exceptions end here as a message and false.
bool parsePlan(const std::string& text, Plan* out, std::string* error) {
  Plan plan;
  // Position of the node being converted. JSON exceptions carry no place in the YAML file, so the
  // handler below reports this one; it must be set before each conversion.
  YAML::Mark converting = YAML::Mark::null_mark();
  try {
    const YAML::Node root = YAML::Load(text);
    if (!root.IsMap()) {
      return refuseAt(root.Mark(), "a plan holds 'events' (and optionally 'end' and 'name')",
                      error);
    }
    for (const auto& kv : root) {
      const std::string key = kv.first.Scalar();
      if (key == "events" || key == "end" || key == "name") continue;
      const std::string why =
          key == "millis_start" || key == "serial_open"
              ? "'" + key + "' belongs to the twin; a plan holds 'events', " + "'end' and 'name'"
              : yaml::unknownKey(key, key, {"events", "end", "name"});
      return refuseAt(kv.first.Mark(), why, error);
    }
    if (const YAML::Node name = root["name"]) {
      if (!name.IsScalar()) return refuseAt(name.Mark(), "'name' takes a text", error);
      plan.name = name.Scalar();
    }
    const YAML::Node events = root["events"];
    // The test for a missing node has to come first: yaml-cpp throws when the type of an absent
    // key's node is asked for.
    if (!events || !events.IsSequence()) {
      return refuseAt(root.Mark(), "a plan needs a list of 'events'", error);
    }
    for (const auto& ev : events) {
      converting = ev.Mark();
      if (!parseEvent(ev, &plan, error)) return false;
    }
    // Events may stand in any order in the file. The sort is stable, so lines due at the same time
    // keep their file order: 500, 200, 500 ms becomes 200, then the first 500, then the second.
    std::stable_sort(plan.lines.begin(), plan.lines.end(),
                     [](const PlanLine& a, const PlanLine& b) { return a.atMs < b.atMs; });
    // Without 'end' the plan finishes with its last line. An 'end' may equal that time or lie
    // later, not before it: with a last line at 4000 ms, 3999 is refused and 4000 accepted.
    plan.endMs = plan.lines.empty() ? 0 : plan.lines.back().atMs;
    if (const YAML::Node end = root["end"]) {
      converting = end.Mark();
      uint64_t ms = 0;
      std::string why;
      if (!twin::parseDuration(twin::yamlToJson(end), &ms, &why)) {
        return refuseAt(end.Mark(), "end: " + why, error);
      }
      if (ms < plan.endMs) return refuseAt(end.Mark(), "'end' comes before the last line", error);
      plan.endMs = ms;
    }
    // A plan without lines is accepted if 'end' is above 0, and then only spans time. A single
    // line at 0 ms is enough too.
    if (plan.lines.empty() && plan.endMs == 0) {
      return refuseAt(root.Mark(), "the plan has no line and no 'end'", error);
    }
  } catch (const YAML::Exception& e) {
    *error = yaml::syntaxError(e);
    return false;
  } catch (const nlohmann::json::exception&) {
    // YAML takes any bytes in its texts; a command line must be UTF-8.
    *error = yaml::at(converting) + "the text is not valid UTF-8";
    return false;
  }
  *out = std::move(plan);
  return true;
}

bool loadPlan(const std::string& path, Plan* out, std::string* error) {
  std::string text;
  if (!twin::readTextFile(path, &text, error)) return false;
  // parsePlan() knows only positions within the text, so the file's path is put in front of its
  // message here.
  if (!parsePlan(text, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool knownLineKey(const std::string& key) {
  static const std::set<std::string> known(lineKeys().begin(), lineKeys().end());
  return known.count(key) != 0;
}

// Rewrites a line written for station 1 to address another station. For station 3, {"axis":1}
// becomes {"axis":3}, while an axis other than 1 stays. Text that is not a JSON object comes back
// unchanged.
std::string lineForStation(const std::string& line, int station) {
  if (station == 1) return line;
  // The ordered type keeps the keys in the order they were written; plain nlohmann::json would
  // sort them by name.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return line;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string other = stationKey(it.key(), station);
    if (it.key() == "axis" && it.value().is_number_integer() && it.value().get<long long>() == 1) {
      out["axis"] = station;
    } else {
      // An empty result from stationKey() means there is no counterpart to use, so the key is kept
      // as written. The value is copied either way.
      out[other.empty() ? it.key() : other] = it.value();
    }
  }
  // The text is written anew in compact form, so spacing between tokens is lost even where no key
  // changed.
  return out.dump();
}

}  // namespace commission
