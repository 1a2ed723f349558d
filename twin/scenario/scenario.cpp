// Reads a scenario file: its events, actions and expectations, each checked with its line.
#include "twin/scenario/scenario.h"

#include <algorithm>

#include "twin/files/machine_config.h"
#include "twin/files/yaml_schema.h"

namespace twin {
namespace {

nlohmann::ordered_json toOrdered(const YAML::Node& n);

// The order of the attempts decides the type. Integers are tried before doubles so that 1000 stays
// an integer, which keys such as `station` insist on; a whole number too large for long long falls
// through to double.
nlohmann::ordered_json scalar(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  if (n.Tag() == "!") return s;  // quoted: a text whatever it looks like
  if (s == "~" || s == "null" || s.empty()) return nullptr;
  bool b = false;
  // Only these two spellings become booleans. The YAML library would also decode words such as yes
  // and on, which stay texts here.
  if (s == "true" || s == "false") {
    YAML::convert<bool>::decode(n, b);
    return b;
  }
  long long i = 0;
  if (YAML::convert<long long>::decode(n, i)) return i;
  double d = 0;
  // The digit test keeps .inf and .nan, which the library decodes as doubles, as texts; JSON has
  // no way to write them.
  if (s.find_first_of("0123456789") != std::string::npos && YAML::convert<double>::decode(n, d)) {
    return d;
  }
  return s;
}

// Builds ordered JSON because a mapping under `send` or `http` is written out as a command line,
// and its keys should keep the order of the file; plain nlohmann::json would sort them.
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
        // Lets a command be written as a YAML mapping: `send: {GET: Pressure1_STATE}` becomes the
        // text {"GET":"Pressure1_STATE"}. Later code therefore finds a text under these keys in
        // either form.
        if ((key == "send" || key == "http") && kv.second.IsMap()) {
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

std::string lineOf(const YAML::Node& n) {
  return yaml::at(n);
}

// The keys an event may hold beside 'at': its verb and what each verb takes.
const std::vector<std::string> kEventVerbs = {"expect", "send", "http", "http_request", "do"};

// An event with `expect`: `at` (one moment) or `from` and optionally `to` (every scan between).
bool parseCheck(const nlohmann::json& j, int line, Scenario* sc, uint64_t* atMs,
                std::string* error) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    // `by` belongs inside the `expect` mapping, so it is unknown at this level, as is a second
    // verb such as `send`.
    if (it.key() != "at" && it.key() != "from" && it.key() != "to" && it.key() != "expect") {
      *error = "unknown key '" + it.key() + "' beside 'expect'" +
               yaml::didYouMean(it.key(), {"at", "from", "to", "expect"});
      return false;
    }
  }
  Expectation x;
  if (!parseExpectation(j["expect"], &x, error)) return false;
  const bool at = j.contains("at"), from = j.contains("from");
  if (at == from) {
    *error = "an expectation has either 'at' or 'from'";
    return false;
  }
  if (at && j.contains("to") && x.condition != Expectation::Condition::Settles) {
    *error = "'to' goes with 'from' (or with 'settles')";
    return false;
  }
  if (!parseDuration(j[at ? "at" : "from"], &x.fromMs, error)) return false;
  // A settle needs a span even when it starts with `at`, so it counts as a window and
  // settleWindows() gives it an end.
  x.window = from || x.condition == Expectation::Condition::Settles;
  if (j.contains("to")) {
    if (!parseDuration(j["to"], &x.toMs, error)) return false;
    if (x.toMs < x.fromMs) {
      *error = "'to' comes before the start";
      return false;
    }
    // Marks the end as the user's own: settleWindows() leaves it alone, and it can move the end of
    // the run.
    x.toSet = true;
  }
  // parseExpectation() has read `by` but does not know the start, so the two are compared here.
  if (x.condition == Expectation::Condition::Settles && x.byMs < x.fromMs) {
    *error = "'by' comes before the start";
    return false;
  }
  x.line = line;
  *atMs = x.fromMs;
  // Added only after every check has passed; parseScenario() relies on the new entry being the
  // last one.
  sc->expectations.push_back(std::move(x));
  return true;
}

// Windows without `to` end at the run's end; a settle started with `at` ends earlier, at the
// next expectation on the same value.
void settleWindows(Scenario* sc) {
  for (size_t i = 0; i < sc->expectations.size(); ++i) {
    Expectation& x = sc->expectations[i];
    if (x.toSet) continue;
    // Needs the final `endMs`, so this function runs after `end` has been read. An expectation at
    // one moment gets an end equal to its start.
    x.toMs = x.window ? sc->endMs : x.fromMs;
    if (x.condition != Expectation::Condition::Settles) continue;
    for (size_t k = 0; k < sc->expectations.size(); ++k) {
      const Expectation& y = sc->expectations[k];
      // The end shrinks as the loop goes on, so the nearest follower wins in whatever order they
      // are listed: with a start at 1 s and followers at 400 s and 300 s, the end becomes 400 s
      // and then 300 s. A settle started with `from` and no `to` is cut the same way.
      if (k == i || !x.sameSubject(y) || y.fromMs < x.fromMs || y.fromMs >= x.toMs) continue;
      // Of two on the same value with the same start, only the one listed later ends the other;
      // the earlier one's window closes at its own start. Without this line each would close the
      // other.
      if (y.fromMs == x.fromMs && k < i) continue;
      x.toMs = y.fromMs;
    }
  }
}

// The event's keys without a verb: the message names them, as the author meant them.
std::string noVerb(const nlohmann::json& j) {
  std::string unknown, near;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() == "at") continue;
    unknown += (unknown.empty() ? "'" : ", '") + it.key() + "'";
    if (near.empty()) near = yaml::didYouMean(it.key(), kEventVerbs);
  }
  return (unknown.empty() ? std::string("the event has no action") : "unknown key " + unknown) +
         ": an event holds 'at' and 'expect', 'send', 'http', 'http_request' or 'do'" + near;
}

// One entry of 'events': an expectation, or an action at its time. *converting is the node
// being turned into JSON, for the message when its text is not UTF-8.
bool parseEvent(const YAML::Node& ev, Scenario* sc, YAML::Mark* converting, std::string* error) {
  if (!ev.IsMap()) {
    *error = lineOf(ev) + "an event holds 'at' and an action";
    return false;
  }
  *converting = ev.Mark();
  nlohmann::json j = yamlToJson(ev);
  ScenarioEvent e;
  e.line = ev.Mark().line + 1;
  std::string why;
  if (j.contains("expect")) {
    if (!parseCheck(j, e.line, sc, &e.atMs, &why)) {
      *error = lineOf(ev) + why;
      return false;
    }
    e.expectation = static_cast<int>(sc->expectations.size() - 1);
    e.summary = sc->expectations.back().text;
    sc->events.push_back(std::move(e));
    return true;
  }
  if (!j.contains("do") && !j.contains("send") && !j.contains("http") &&
      !j.contains("http_request")) {
    *error = lineOf(ev) + noVerb(j);
    return false;
  }
  if (!j.contains("at")) {
    *error = lineOf(ev) + "the event has no 'at'";
    return false;
  }
  if (!parseDuration(j["at"], &e.atMs, &why) || !parseAction(j, &e.action, &why)) {
    *error = lineOf(ev) + why;
    return false;
  }
  if ((e.action.kind == Action::Kind::Send || e.action.kind == Action::Kind::Http) &&
      e.action.line.size() > kMaxCommandLine) {
    sc->warnings.push_back("line " + std::to_string(e.line) + ": the " +
                           (e.action.kind == Action::Kind::Send ? "send" : "http") + " line has " +
                           std::to_string(e.action.line.size()) +
                           " characters; the controller discards a line over " +
                           std::to_string(kMaxCommandLine) + " characters");
  }
  j.erase("at");
  e.summary = j.dump();
  sc->events.push_back(std::move(e));
  return true;
}

// The run's end: the last event or the last window's end, or 'end' when it is given (not before
// either of them).
bool parseEnd(const YAML::Node& root, Scenario* sc, YAML::Mark* converting, std::string* error) {
  sc->endMs = sc->events.empty() ? 0 : sc->events.back().atMs;
  for (const Expectation& x : sc->expectations) {
    if (x.toSet && x.toMs > sc->endMs) sc->endMs = x.toMs;
  }
  const YAML::Node end = root["end"];
  if (!end) return true;
  uint64_t ms = 0;
  std::string why;
  *converting = end.Mark();
  if (!parseDuration(yamlToJson(end), &ms, &why)) {
    *error = lineOf(end) + "end: " + why;
    return false;
  }
  if (ms < sc->endMs) {
    *error = lineOf(end) + "'end' comes before the last event";
    return false;
  }
  sc->endMs = ms;
  return true;
}

// What the scenario sets for its run besides the events: millis_start, serial_open, rtc_start,
// machine.
bool parseRunKeys(const YAML::Node& root, Scenario* sc, YAML::Mark* converting,
                  std::string* error) {
  if (const YAML::Node ms = root["millis_start"]) {
    *converting = ms.Mark();
    const nlohmann::json v = yamlToJson(ms);
    if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFFFFFFull) {
      *error = lineOf(ms) + yaml::takesWhole("millis_start", 0, 4294967295LL);
      return false;
    }
    sc->millisStartSet = true;
    sc->millisStart = static_cast<uint32_t>(v.get<uint64_t>());
  }
  if (const YAML::Node open = root["serial_open"]) {
    *converting = open.Mark();
    const nlohmann::json v = yamlToJson(open);
    if (!v.is_boolean()) {
      *error = lineOf(open) + yaml::takesBoolean("serial_open");
      return false;
    }
    sc->serialOpen = v.get<bool>();
  }
  if (const YAML::Node rtc = root["rtc_start"]) {
    if (!rtc.IsScalar() || !parseUtcTime(rtc.Scalar(), &sc->rtcStartS)) {
      *error = lineOf(rtc) + "'rtc_start' takes a date and time in UTC, \"YYYY-MM-DD HH:MM:SS\"";
      return false;
    }
    sc->rtcStartSet = true;
  }
  if (const YAML::Node m = root["machine"]) {
    // Checked now, on the default machine, so that its mistakes name this file's lines.
    MachineConfig probe;
    std::string why;
    if (!m.IsMap() || !applyMachineNode(m, &probe, &why)) {
      *error =
          m.IsMap() ? "machine: " + why : lineOf(m) + "'machine' takes the keys of a machine file";
      return false;
    }
    sc->machine = m;
  }
  return true;
}

}  // namespace

nlohmann::json yamlToJson(const YAML::Node& n) {
  // The round trip through text does two jobs: dump() throws on text that is not UTF-8, which
  // parseScenario() reports, and parsing stores whole numbers from 0 up as unsigned, which the
  // `millis_start` check depends on. Keys come out sorted, so command lines must already be texts
  // by now.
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
    if (!yaml::onlyKeys(
            root, "",
            {"events", "end", "name", "millis_start", "serial_open", "rtc_start", "machine"},
            error)) {
      return false;
    }
    const YAML::Node events = root["events"];
    if (!events || !events.IsSequence()) {
      *error = "a scenario needs a list of 'events'";
      return false;
    }
    for (const auto& ev : events) {
      if (!parseEvent(ev, &sc, &converting, error)) return false;
    }
    std::stable_sort(
        sc.events.begin(), sc.events.end(),
        [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.atMs < b.atMs; });
    if (!parseEnd(root, &sc, &converting, error)) return false;
    settleWindows(&sc);
    if (!parseRunKeys(root, &sc, &converting, error)) return false;
  } catch (const YAML::Exception& e) {
    *error = yaml::syntaxError(e);
    return false;
  } catch (const nlohmann::json::exception&) {
    // YAML takes any bytes in its texts; JSON text, and so a command line, must be UTF-8.
    *error = (converting.is_null() ? std::string() : yaml::at(converting)) +
             "the text is not valid UTF-8";
    return false;
  }
  *out = std::move(sc);
  return true;
}

bool loadScenario(const std::string& path, Scenario* out, std::string* error) {
  std::string text;
  if (!readTextFile(path, &text, error)) return false;
  // On failure the path is put before the message, which already carries its place in the file
  // where one is known; `*out` keeps its old content.
  if (!parseScenario(text, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace twin
