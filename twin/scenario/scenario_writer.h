// Writes scenario files in the block form the twin plays back (docs/twin.md): a header, timed
// events, the end. The recorded sessions, the random fault campaigns and the commissioning
// tools' runs all write through it, so what one writes the reader takes the same way.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace twin {

// Controller time as a scenario writes it: seconds with milliseconds, exact ("12.034s").
std::string scenarioTime(uint64_t ms);

// A double-quoted YAML scalar that loads back as exactly `bytes`. Text that is not valid UTF-8
// is written one character per byte (\xHH beyond ASCII) and *asBytes is set: its event needs
// `bytes: true`.
std::string yamlQuoted(const std::string& bytes, bool* asBytes);

// An event's key holding a text the controller reads (send, http, http_request), written with
// yamlQuoted, and `bytes: true` after it when the text is not UTF-8.
std::string textKeyLines(const char* key, const std::string& bytes);

// How an event's keys from a JSON object are ordered: as the object holds them (its keys
// sorted), or `do` first as people write an action and the rest sorted.
enum class KeyOrder { Sorted, DoFirst };

// An event's keys from a JSON object, `at` left out. Each value is written as its JSON text:
// JSON texts, numbers and booleans read back in YAML as they were.
std::string jsonKeyLines(const nlohmann::json& body, KeyOrder order);

// What a scenario file says before its events.
struct ScenarioHeader {
  std::vector<std::string> comments;  // each a `# ` line, first in the file
  std::string name;
  bool quoteName = true;  // false: a name of plain words, written as it is
  bool millisStartSet = false;
  uint32_t millisStart = 0;
  bool serialOpen = false;  // a host holds the controller's serial port open throughout
  std::string machine;      // a `machine:` section, whole lines as written; empty: none
};

// The file's text in pieces, in order: header, each event, end. A caller may write each piece
// out as it comes (a recording) or join them (a generated scenario).
class ScenarioWriter {
 public:
  std::string header(const ScenarioHeader& h) const;
  // An event at `atMs` with its keys (textKeyLines, jsonKeyLines); the first one opens the
  // event list.
  std::string event(uint64_t atMs, const std::string& keyLines);
  // The end time; an empty event list is written as such.
  std::string end(uint64_t endMs) const;

 private:
  bool eventsBegun_ = false;
};

}  // namespace twin
