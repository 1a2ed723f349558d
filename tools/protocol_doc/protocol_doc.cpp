#include "tools/protocol_doc/protocol_doc.h"

#include <charconv>
#include <sstream>

#include "config/QELO_CONFIG.h"
#include "config/QELO_HARDWARE.h"
#include "protocol/dispatch.h"
#include "protocol/key_table.h"

namespace protodoc {
namespace {

using keys::KeyRow;

// A number as its shortest exact text: 0.001, 100, -5.
std::string number(double v) {
  if (v == static_cast<double>(static_cast<long long>(v)) && v < 1e15 && v > -1e15) {
    return std::to_string(static_cast<long long>(v));
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The JSON type a command sends, and the one a report carries.
const char* commandType(const KeyRow& row) {
  switch (row.value.kind) {
    case keys::DOUBLE:
      return "number";
    case keys::TEXT:
      return "string";
    default:
      return "integer";
  }
}
const char* reportType(const KeyRow& row) {
  switch (row.value.kind) {
    case keys::DOUBLE:
      return row.rounded() ? "integer" : "number";
    case keys::TEXT:
    case keys::TEXT_SOURCE:
      return "string";
    default:
      return "integer";
  }
}
std::string reportForm(const KeyRow& row) {
  if (row.value.kind == keys::DOUBLE) return row.rounded() ? "integer (rounded)" : "number";
  return reportType(row) == std::string("string") ? "text" : "integer";
}

// The power-up value of station 1's variable (0 for a system key).
nlohmann::ordered_json powerUpValue(const KeyRow& row) {
  switch (row.value.kind) {
    case keys::DOUBLE:
      return row.value.d[0];
    case keys::INT:
      return row.value.n[0];
    case keys::LONG:
      return static_cast<int32_t>(row.value.l[0]);
    case keys::TEXT:
      return row.value.s[0];
    default:
      return nullptr;
  }
}
std::string shown(const nlohmann::ordered_json& v) {
  if (v.is_number_float()) return number(v.get<double>());
  return v.dump();
}

std::string rangeText(const KeyRow& row) {
  std::string out;
  if (row.hasRange()) out = number(row.min) + " to " + number(row.max);
  if (row.texts) {
    for (const char* const* t = row.texts; *t; ++t) {
      if (!out.empty()) out += ", ";
      out += std::string("\"") + *t + "\"";
    }
  }
  return out.empty() ? "any" : out;
}

std::string groupNames(uint8_t bits) {
  std::string out;
  for (const ReportGroup& g : reportGroups()) {
    if (std::string(g.name) == "ALL" || !(bits & g.bits)) continue;
    if (!out.empty()) out += ", ";
    out += g.name;
  }
  return out.empty() ? "none" : out;
}

std::string code(const std::string& s) {
  return "`" + s + "`";
}

}  // namespace

const std::vector<ReportGroup>& reportGroups() {
  static const std::vector<ReportGroup> groups = {
      {"OP_SETTINGS", keys::OP},   {"STN_SETTINGS", keys::STN}, {"INI_SETTINGS", keys::INI},
      {"SYS_SETTINGS", keys::SYS}, {"PB_STATES", keys::PB},     {"ALL", keys::ALL_GROUPS}};
  return groups;
}

std::vector<std::string> groupKeys(unsigned bits) {
  std::vector<std::string> out;
  for (int i = 0; i < NUM_STATIONS; ++i) {
    for (uint8_t r = 0; r < keys::kStationKeyCount; ++r) {
      if (keys::kKeys[r].groups & bits) out.push_back(keys::kKeys[r].names.name[i]);
    }
  }
  for (uint8_t r = keys::kStationKeyCount; r < keys::kKeyCount; ++r) {
    if (keys::kKeys[r].groups & bits) out.push_back(keys::kKeys[r].key);
  }
  return out;
}

const std::vector<Example>& examples() {
  static const std::vector<Example> list = {
      {"Set a setpoint and read it back in the same line (settings apply before the report)",
       R"({"Pressure1_SETPOINT":20.5,"GET":"Pressure1_SETPOINT"})",
       R"({"Pressure1_SETPOINT":20.5})"},
      {"A setting alone gets no reply on the serial port; over HTTP the body is {\"OK\":1}",
       R"({"Flow1_SETPOINT":50})", R"({"OK":1})"},
      {"Trim bounds are reported rounded half away from zero; the stored value keeps -29.6",
       R"({"PID_TRIM_LO1_SETPOINT":-29.6,"GET":"PID_TRIM_LO1_SETPOINT"})",
       R"({"PID_TRIM_LO1_SETPOINT":-30})"},
      {"A station's own mode overrides RunALL_MODE of the same line",
       R"({"RunALL_MODE":"1","Station3_MODE":"STOP","GET":"Station3_MODE"})",
       R"({"Station3_MODE":"STOP"})"},
      {"RunALL_MODE stops every station unless its value is the string \"1\"",
       R"({"RunALL_MODE":1,"GET":"Station1_MODE"})", R"({"Station1_MODE":"STOP"})", false},
      {"A sensor period outside 1 to 5000 ms is refused: the value stays",
       R"({"PIDdt_SETPOINT":0,"GET":"PIDdt_SETPOINT"})", R"({"PIDdt_SETPOINT":100})", false},
      {"One key of the system group", R"({"GET":"GUI_NumStations"})", R"({"GUI_NumStations":4})"},
      {"Keys are case-sensitive: a selector that names nothing reports null",
       R"({"GET":"pressure1_STATE"})", "null", false},
      {"A \"motion\" request ends after its action: no settings, no report",
       R"({"id":"motion","cmd":"stop","GET":"ALL"})", R"({"OK":1})"},
      {"A line cut off inside the object", R"({"Pressure1_SETPOINT":)",
       R"({"JSON_ERROR":"IncompleteInput"})"},
  };
  return list;
}

std::string markdown() {
  std::ostringstream o;
  o << "# Command protocol reference\n\n"
       "<!-- Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand.\n"
       "     Regenerate with: ./build/qelo-protocol-doc --write . -->\n\n"
       "Everything an operator interface needs to drive the controller: how command lines reach "
       "it, what a line may hold, every settings key with its type, unit, range, power-up value "
       "and whether it is stored, every report group with its keys in order, and the error "
       "replies. The machine-readable form of the same table is "
       "[protocol.schema.json](protocol.schema.json) (JSON Schema 2020-12).\n\n";

  o << "## Framing\n\n"
       "**USB serial port** (115200 baud). One JSON object per line. A line ends at CR or LF, or "
       "at the character that closes the outermost object; an empty line is ignored. At most 255 "
       "characters: a longer line is dropped. Replies are one line of compact JSON ended by "
       "\"\\n\".\n\n"
       "**HTTP** (port 80, path `/json`, HTTP/1.1, one request per connection, then closed):\n\n"
       "- `POST /json` with the JSON object as the body (`Content-Length` is waited for);\n"
       "- `GET /json?cmd=<url-encoded JSON object>` (any parameter name; everything from the "
       "first `{` of the query is the command);\n"
       "- `GET /json?KEY=VALUE` sends `{\"KEY\":\"VALUE\"}` (both as strings; only the first "
       "parameter counts);\n"
       "- `GET /json` without a query sends `{\"GET\":\"ALL\"}`;\n"
       "- `OPTIONS` answers the CORS pre-flight; every answer allows any origin.\n\n"
       "The response body is the reply the serial port gets, in compact form without a line end, "
       "or `{\"OK\":1}` when the line has no reply. A request is at most 1399 bytes and a reply "
       "body at most 32767 bytes.\n\n";

  o << "## A command line\n\n"
       "A line is one JSON object. Keys are matched exactly and case-sensitively; unknown keys "
       "are ignored. One line is handled in this order: the action named by `id`, then every "
       "settings key it holds (in the fixed apply order below, whatever their order in the "
       "line), then the report named by `GET`. So a line may set values and report them.\n\n"
       "| Key | Type | Use |\n|---|---|---|\n"
       "| `id` | string | the action family (below); absent or not a string: no action |\n"
       "| `cmd` | string | the action within the family |\n"
       "| `axis` | integer | station 1 to "
    << NUM_STATIONS
    << " for `ids`, `sprayPump`, `drainPump`; a fraction, a string or a value beyond 32 bits "
       "reads as 0 |\n"
       "| `value` | integer | half-width of the trim window of `ids` / `trim`, in % |\n"
       "| `GET` | string | the report: a group, `ALL` or one key (below) |\n\n"
       "Action families (`id`):\n\n"
       "| `id` | `cmd` | Then |\n|---|---|---|\n"
       "| `motion` | `spit`, `print`, `wipe` start that print-bar sequence; any other word "
       "cancels every sequence | the line ends: no settings, no report |\n"
       "| `ids` | `trim` (window of ±`value` around the present outlet pump output), `resetTrim` "
       "(the full 0 to 100 % range), of station `axis`; both store the trim bounds | settings "
       "and report follow; a station outside 1 to "
    << NUM_STATIONS
    << " ends the line |\n"
       "| `actuator` | `safeExtend` (only with print bar 1's tray at home); other words go to the "
       "motion command interpreter | the line ends |\n"
       "| `stepper` | `liftUp`, `liftSpit`, `liftDown`, `liftWipe`, `liftSafeDown`, `trayHome`, "
       "`traySpit`, `trayExtend`, `allHome-`, `allHome+` (print bar 1); other words go to the "
       "motion command interpreter | the line ends |\n"
       "| `sprayPump` | `on` (spray pump of station `axis` on, its drain pump to 100 %); any other "
       "word switches the spray pump off | settings and report follow |\n"
       "| `drainPump` | `on` (drain pump of station `axis` to 100 %); any other word switches both "
       "pumps off | settings and report follow |\n\n";

  o << "## Settings\n\n"
       "A key counts when the line holds it, whatever its value. A number key takes a JSON "
       "number (a string is read as the number it spells, else 0; true/false as 1/0); an integer "
       "key truncates a fraction toward zero; a text key takes a string (any other value as its "
       "JSON text). Values are not limited to the ranges below, except where a rule says so: the "
       "ranges are what an operator interface offers. Stored keys are written to the settings "
       "store at once, one record under the key itself, and loaded at start-up; a stored text "
       "keeps its first 19 characters. `%d` is the station number 1 to "
    << NUM_STATIONS << ".\n\n"
    << "| Apply | Key | Type | Unit | Range | Power-up | Stored | Reported in |\n"
       "|---|---|---|---|---|---|---|---|\n";
  std::vector<const KeyRow*> ordered;
  for (const uint8_t* list :
       {keys::kApplyOrder.before, keys::kApplyOrder.station, keys::kApplyOrder.after}) {
    const uint8_t count = list == keys::kApplyOrder.before    ? keys::kApplyOrder.beforeCount
                          : list == keys::kApplyOrder.station ? keys::kApplyOrder.stationCount
                                                              : keys::kApplyOrder.afterCount;
    for (uint8_t k = 0; k < count; ++k) ordered.push_back(&keys::kKeys[list[k]]);
  }
  for (const KeyRow* row : ordered) {
    std::string groups = groupNames(row->groups);
    if (row->allStations()) groups = "as " + code(std::string(row->names.name[0])) + " ...";
    o << "| " << int(row->apply) << " | " << code(row->key) << " | " << commandType(*row) << " | "
      << (*row->unit ? row->unit : "") << " | " << rangeText(*row) << " | "
      << shown(powerUpValue(*row)) << " | "
      << (row->stored() ? (row->allStations() ? "yes, under each station's key" : "yes") : "no")
      << " | " << groups << " |\n";
  }
  o << "\nPer-station keys (apply places " << int(keys::kKeys[keys::kApplyOrder.station[0]].apply)
    << " to "
    << int(keys::kKeys[keys::kApplyOrder.station[keys::kApplyOrder.stationCount - 1]].apply)
    << ") apply for station 1 first, then station 2 and so on. Rules of single keys:\n\n";
  for (const KeyRow* row : ordered) {
    if (row->hooks && row->hooks->doc)
      o << "- " << code(row->key) << ": " << row->hooks->doc << "\n";
  }
  o << "\n";

  o << "## Reports\n\n"
       "`{\"GET\":SELECTOR}` answers one JSON object. The selector is a group name, `ALL`, or one "
       "key (a report key below, station number filled in); a selector that is not a string is "
       "taken as its JSON text. A selector that names nothing answers `null`. Keys come in a "
       "fixed order: the per-station keys of station 1, then of station 2 and so on, then the "
       "system keys. A rounded value is a double rounded half away from zero to a 32-bit integer "
       "(999 when it is not a number); an unrounded double that is not a number is `null`. A "
       "reading of 999 means no reading.\n\n"
       "Every report key:\n\n"
       "| Key | Value | Unit | Groups |\n|---|---|---|---|\n";
  for (uint8_t r = 0; r < keys::kKeyCount; ++r) {
    const KeyRow& row = keys::kKeys[r];
    if (!row.groups) continue;
    o << "| " << code(row.key) << " | " << reportForm(row) << " | " << row.unit << " | "
      << groupNames(row.groups) << " |\n";
  }
  o << "\nThe groups, each key in order (for every station in turn where the key has `%d`):\n\n";
  for (const ReportGroup& g : reportGroups()) {
    if (std::string(g.name) == "ALL") continue;
    o << "- " << code(g.name) << ": ";
    std::string station, system;
    for (uint8_t r = 0; r < keys::kKeyCount; ++r) {
      if (!(keys::kKeys[r].groups & g.bits)) continue;
      std::string& part = r < keys::kStationKeyCount ? station : system;
      part += (part.empty() ? "" : ", ") + code(keys::kKeys[r].key);
    }
    if (!station.empty()) o << station << " (for stations 1 to " << NUM_STATIONS << ")";
    if (!station.empty() && !system.empty()) o << ", then ";
    o << system << " - " << groupKeys(g.bits).size() << " keys\n";
  }
  o << "- `ALL`: every report key - " << groupKeys(keys::ALL_GROUPS).size() << " keys\n\n";

  o << "## Errors and console lines\n\n"
       "| When | Reply |\n|---|---|\n"
       "| the line is empty or blank | `{\"JSON_ERROR\":\"EmptyInput\"}` |\n"
       "| the line ends inside a value | `{\"JSON_ERROR\":\"IncompleteInput\"}` |\n"
       "| a syntax error | `{\"JSON_ERROR\":\"InvalidInput\"}` |\n"
       "| memory ran out while parsing | `{\"JSON_ERROR\":\"NoMemory\"}` |\n"
       "| nesting deeper than 10 levels | `{\"JSON_ERROR\":\"TooDeep\"}` |\n"
       "| memory ran out while building a report | `{\"JSON_ERROR\":\"OVERFLOW\",\"JSON_CAPACITY\":"
    << JSON_BUFFER_SIZE
    << ",\"JSON_USAGE\":0}` |\n"
       "| a line that is an array or a bare value | nothing |\n\n"
       "Console lines, on the serial port only while a host holds it open (not replies):\n\n"
       "- `[Do_JSON] Invalid stepper axis: N` - `ids` with a station outside 1 to "
    << NUM_STATIONS
    << "; the line ends.\n"
       "- `[Do_JSON] Invalid pump station: N` - `sprayPump` or `drainPump` with a station outside "
       "1 to "
    << NUM_STATIONS
    << "; no pump changes.\n"
       "- `[Do_JSON] PIDdt_SETPOINT refused, not 1 to 5000 ms: VALUE` - the sensor period "
       "refused.\n\n"
       "HTTP status codes:\n\n"
       "| Status | Body | When |\n|---|---|---|\n"
       "| 200 | the reply, or `{\"OK\":1}` | the command was dispatched |\n"
       "| 200 | `{\"HTTP_ERROR\":\"response timeout\"}` | no reply 5000 ms after the connection "
       "was accepted |\n"
       "| 204 | none | `OPTIONS` (CORS pre-flight) |\n"
       "| 400 | `{\"HTTP_ERROR\":\"request too large\"}` | the 1400th request byte |\n"
       "| 400 | `{\"HTTP_ERROR\":\"no JSON command found\"}` | a complete request without a "
       "command |\n"
       "| 400 | `{\"HTTP_ERROR\":\"command queue full\"}` | the command queue is full |\n\n";

  o << "## Examples\n\n"
       "Each line sent to a freshly started controller, with the HTTP body it answers (a test "
       "sends them to the digital twin, in this order, and checks each line against the "
       "schema).\n\n";
  for (const Example& e : examples()) {
    o << e.what << (e.inSchema ? "" : " (a line the schema refuses)") << ":\n\n```\n> " << e.line
      << "\n< " << e.reply << "\n```\n\n";
  }
  std::string text = o.str();
  text.pop_back();  // one line end at the end
  return text;
}

nlohmann::ordered_json schema() {
  using J = nlohmann::ordered_json;
  J props = J::object();
  props["id"] = {{"type", "string"},
                 {"description", "action family"},
                 {"enum", {"motion", "ids", "actuator", "stepper", "sprayPump", "drainPump"}}};
  props["cmd"] = {{"type", "string"}, {"description", "action within the family"}};
  props["axis"] = {{"type", "integer"},
                   {"description", "station number of ids, sprayPump and drainPump"}};
  props["value"] = {{"type", "integer"}, {"description", "half-width of the trim window, %"}};
  J selectors = J::array();
  for (const ReportGroup& g : reportGroups()) selectors.push_back(g.name);
  for (const std::string& k : groupKeys(keys::ALL_GROUPS)) selectors.push_back(k);
  props["GET"] = {{"type", "string"}, {"description", "report selector"}, {"enum", selectors}};
  std::vector<const KeyRow*> settings;
  for (uint8_t r = 0; r < keys::kKeyCount; ++r) {
    const KeyRow& row = keys::kKeys[r];
    if (!row.apply) continue;
    J p = {{"type", commandType(row)}};
    if (row.hasRange()) {
      p["minimum"] = row.min;
      p["maximum"] = row.max;
    }
    if (row.texts) {
      J t = J::array();
      for (const char* const* x = row.texts; *x; ++x) t.push_back(*x);
      p["enum"] = t;
    }
    if (*row.unit) p["x-unit"] = row.unit;
    p["x-stored"] = row.stored();
    p["x-apply"] = row.apply;
    p["default"] = powerUpValue(row);
    if (row.perStation()) {
      for (int i = 0; i < NUM_STATIONS; ++i) props[row.names.name[i]] = p;
    } else {
      props[row.key] = p;
    }
  }
  J command = {{"description", "one command line"},
               {"type", "object"},
               {"properties", props},
               {"additionalProperties", true}};

  J reports = J::object();
  for (const ReportGroup& g : reportGroups()) {
    J rp = J::object();
    for (int i = 0; i < NUM_STATIONS; ++i) {
      for (uint8_t r = 0; r < keys::kStationKeyCount; ++r) {
        const KeyRow& row = keys::kKeys[r];
        if (!(row.groups & g.bits)) continue;
        J p = {{"type", reportType(row)}};
        if (p["type"] == "number") p["type"] = {"number", "null"};
        if (*row.unit) p["x-unit"] = row.unit;
        rp[row.names.name[i]] = p;
      }
    }
    for (uint8_t r = keys::kStationKeyCount; r < keys::kKeyCount; ++r) {
      const KeyRow& row = keys::kKeys[r];
      if (!(row.groups & g.bits)) continue;
      J p = {{"type", reportType(row)}};
      if (p["type"] == "number") p["type"] = {"number", "null"};
      if (*row.unit) p["x-unit"] = row.unit;
      rp[row.key] = p;
    }
    J req = J::array();
    for (auto it = rp.begin(); it != rp.end(); ++it) req.push_back(it.key());
    reports[g.name] = {{"description", std::string("reply to {\"GET\":\"") + g.name + "\"}"},
                       {"type", "object"},
                       {"properties", rp},
                       {"required", req},
                       {"additionalProperties", false}};
  }
  J error = {
      {"description", "error reply of a line that does not parse, or of a report that overflowed"},
      {"type", "object"},
      {"properties",
       {{"JSON_ERROR",
         {{"enum",
           {"EmptyInput", "IncompleteInput", "InvalidInput", "NoMemory", "TooDeep", "OVERFLOW"}}}},
        {"JSON_CAPACITY", {{"type", "integer"}}},
        {"JSON_USAGE", {{"type", "integer"}}}}},
      {"required", {"JSON_ERROR"}},
      {"additionalProperties", false}};
  J defs = J::object();
  defs["command"] = command;
  defs["report"] = reports;
  defs["error"] = error;
  J root = J::object();
  root["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  root["$id"] = "protocol.schema.json";
  root["title"] = "Controller command protocol";
  root["description"] =
      "Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand. A command "
      "line is $defs/command; the reply to a report group is $defs/report/<group>. x-unit, "
      "x-stored and x-apply (the place in the apply order) come from the key table.";
  root["$ref"] = "#/$defs/command";
  root["$defs"] = defs;
  return root;
}

std::string schemaText() {
  return schema().dump(2) + "\n";
}

std::string panelSchemaScript() {
  return "// Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand.\n"
         "// docs/protocol.schema.json, as a script so that the page reads it from disk too.\n"
         "window.QELO_PROTOCOL_SCHEMA = " +
         schema().dump(2) + ";\n";
}

}  // namespace protodoc
