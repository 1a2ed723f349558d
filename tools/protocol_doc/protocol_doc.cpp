#include "tools/protocol_doc/protocol_doc.h"

#include <charconv>
#include <functional>
#include <sstream>

#include "config/QELO_CONFIG.h"
#include "comms/QELO_COMMS_POLLER.h"
#include "config/QELO_HARDWARE.h"
#include "protocol/dispatch.h"
#include "app/controller.h"
#include "core/process_image.h"
#include "core/station_mode_table.h"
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

// The power-up value as the settings table shows it. A key that only writes other keys
// (RunALL_MODE) has none of its own: its variable's power-up value is not among its texts.
std::string powerUpText(const KeyRow& row) {
  const nlohmann::ordered_json v = powerUpValue(row);
  if (!row.texts || !v.is_string()) return shown(v);
  for (const char* const* t = row.texts; *t; ++t) {
    if (v == *t) return shown(v);
  }
  return "none";
}

// Rules the key table does not carry as a hook, for the reference.
std::string ruleOf(const std::string& key) {
  if (key == "Station%d_MODE") return "The station's mode (Station modes, below).";
  if (key == "CLEAR_MEMORY") {
    return "Any value but 0 erases the whole settings store at the end of the next scan: every "
           "record, the network address (IP1_SETUP to IP4_SETUP) and the names included. The "
           "values in use stay as they are until the controller restarts; the next start then "
           "runs with the power-up values of this table (address 192.168.1.152). A setting stored "
           "before that scan's end is erased with the rest. Reads back as 0 once done.";
  }
  if (key == "REBOOT") {
    return "Any value but 0 stops the refresh of the hardware watchdog: the controller restarts "
           "within 15 s, scanning normally until then.";
  }
  if (key == "OVERHEAT") {
    return "Latched to 1 by the overheat watchdog (a heater temperature above MAX_HEATER_TEMP_C + "
           "20 °C): the four heater relays stay open until a command sets it to 0. Setting 1 "
           "opens them too.";
  }
  if (key == "PUMP_FLOWRATE") {
    return "The delivery of a pump at full speed, in the unit \"flow\" (Units).";
  }
  return "";
}

// What a station does in a mode, for the reference.
// Each mode's flags, by name, for the schema: {"RUN": ["regulates", "drives"], ...}.
nlohmann::ordered_json modeFlags() {
  static const std::pair<uint8_t, const char*> kNames[] = {{modes::kRegulates, "regulates"},
                                                           {modes::kFeedsToLimit, "feeds-to-limit"},
                                                           {modes::kDrives, "drives"},
                                                           {modes::kPulseTest, "pulse-test"}};
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const modes::ModeRow& m : modes::kStationModes) {
    nlohmann::ordered_json flags = nlohmann::ordered_json::array();
    for (const auto& n : kNames) {
      if (m.does & n.first) flags.push_back(n.second);
    }
    out[m.word] = flags;
  }
  return out;
}

// What a mode does, from the station mode table, with RUN's start-up phase filled in.
std::string modeMeaning(const std::string& mode) {
  const modes::StationMode m = modes::of(mode);
  if (m == modes::Unknown) return "";
  std::string doc = modes::kStationModes[m].doc;
  const size_t at = doc.find("%u");
  if (at != std::string::npos) doc.replace(at, 2, std::to_string(StartupTimer_SETUP / 1000));
  return doc;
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

namespace {

using J = nlohmann::ordered_json;

// One titled branch of a reading's anyOf: a range of values and what it means.
J branch(const char* title, J bounds, const std::string& meaning) {
  J b = {{"title", title}};
  for (auto it = bounds.begin(); it != bounds.end(); ++it) b[it.key()] = it.value();
  b["description"] = meaning;
  return b;
}

const std::string kNoReading = std::to_string(QELO_INVALID_READING);

// What a reported temperature is, and what the controller does when it has none. `note` is
// appended to the description.
J temperatureValue(const std::string& what, const std::string& withoutIt, bool watched,
                   const std::string& note = "") {
  J v = {{"type", "integer"}, {"x-unit", "°C"}};
  std::string text = what + ", rounded to whole °C. " + kNoReading +
                     " is no reading: the probe reads below 0 °C (broken or disconnected), or "
                     "analog module 1 is absent (every station's pressure and temperatures then "
                     "read " +
                     kNoReading + ").";
  if (watched) {
    text +=
        " The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading "
        "above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below " +
        kNoReading + ".";
  }
  v["description"] = text + note;
  J branches = J::array();
  branches.push_back(branch(
      "reading", {{"minimum", 0}, {"maximum", QELO_INVALID_READING - 1}},
      watched ? "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat" : "a temperature"));
  branches.push_back(branch("no reading", {{"minimum", QELO_INVALID_READING}},
                            kNoReading + ": no reading; " + withoutIt));
  v["anyOf"] = branches;
  return v;
}

// The value a report gives for a key, with its meaning; readings with their valid range and
// what the controller does outside it. `name` is the key as reported (station filled in).
J reportValue(const KeyRow& row, int station) {
  const std::string key = row.key;
  const std::string n = std::to_string(station);
  J v = {{"type", reportType(row)}};
  if (v["type"] == "number") v["type"] = {"number", "null"};
  if (*row.unit) v["x-unit"] = row.unit;
  if (key == "Pressure%d_STATE") {
    const int hi = static_cast<int>(MAX_PRESSURE);
    v["description"] =
        "Station " + n +
        "'s pressure, rounded to whole pu. The pressure loop works only on a "
        "pressure strictly between -" +
        std::to_string(hi) + " and " + std::to_string(hi) +
        " pu (a pressure within half a pu of either bound reports as the bound). At or beyond "
        "either bound it writes 0 % to both pumps and clears its integral; PURGE and FLUSH stop "
        "the inlet pump at " +
        std::to_string(hi) + " pu and above.";
    v["anyOf"] = {
        branch("reading", {{"minimum", -hi + 1}, {"maximum", hi - 1}},
               "a pressure the loop regulates on"),
        branch("no reading", {{"const", QELO_INVALID_READING}},
               kNoReading +
                   ": analog module 1 (expansion position 0) is absent, so no station "
                   "has a pressure or temperature reading; the pressure loop stops both pumps"),
        branch("out of range", {{"anyOf", {{{"maximum", -hi}}, {{"minimum", hi}}}}},
               "at or beyond ±" + std::to_string(hi) +
                   " pu: the sensor is disconnected "
                   "(about -1248 pu), or analog module 2 is absent for stations 3 and 4 (about "
                   "-1171 pu), or the pressure is truly that high; the pressure loop writes 0 % to "
                   "both pumps and clears its integral")};
  } else if (key == "FluidTemperature%d_STATE") {
    v = temperatureValue("Station " + n + "'s fluid temperature",
                         "the aux heater is switched off at once and the main heater at the end "
                         "of its minimum on time (the marker stands above any setpoint)",
                         false);
  } else if (key == "MainHeaterTemperature%d_STATE") {
    v = temperatureValue(
        "Station " + n + "'s main heater temperature",
        "the main heater is held off (the marker stands above "
        "MAX_HEATER_TEMP_C); the overheat watchdog ignores it",
        true,
        " Its thermocouple is read through the digital module that serves the station "
        "(module 1: stations 1 and 2; module 2: stations 3 and 4): "
        "while that module is absent the input reads as the marker scaled, "
        "about 111 °C, which the controller takes as a temperature (above "
        "MAX_HEATER_TEMP_C at its default 100 °C, so the main heater is held "
        "off, but below the overheat limit).");
  } else if (key == "AUXHeaterTemperature%d_STATE") {
    v = temperatureValue("Station " + n + "'s aux heater temperature",
                         "the aux heater is switched off (the marker stands above its "
                         "setpoint); the overheat watchdog ignores it",
                         true);
  } else if (key == "InputPumpSpeed%d_STATE" || key == "OutputPumpSpeed%d_STATE") {
    const std::string pump = key[0] == 'I' ? "inlet" : "outlet";
    v["description"] = "Station " + n + "'s " + pump +
                       " pump delivery as estimated from its commanded speed (nothing measures "
                       "it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE "
                       "(\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a "
                       "negative PUMP_FLOWRATE gives negative values). Not refreshed while analog "
                       "module 1 is absent.";
  } else if (key == "AUXHeater%d_STATE" || key == "MainHeater%d_STATE" ||
             key == "bypassValve%d_STATE") {
    const std::string what = key[0] == 'A'   ? "the aux heater output is on (10 V)"
                             : key[0] == 'M' ? "the main heater output is on"
                                             : "the bypass valve is open";
    v["description"] = "1 while " + what + ", else 0 (station " + n + ").";
    v["enum"] = {0, 1};
  } else if (key.find("Switch%d_STATE") != std::string::npos) {
    v["description"] = "The level of print bar " + n + "'s switch input, 0 or 1; " + kNoReading +
                       " when the digital module it is on is absent.";
    v["anyOf"] = {branch("level", {{"enum", {0, 1}}}, "the switch input's level"),
                  branch("no reading", {{"const", QELO_INVALID_READING}},
                         kNoReading + ": the digital module the switch is on is absent")};
  } else if (key == "Station%d_MODE") {
    v["description"] = "Station " + n +
                       "'s mode text as last set; a text the station logic does not know is "
                       "kept and reported, and acts as \"STOP\".";
  } else if (row.apply) {
    v["description"] = std::string("The setting ") + row.keyOf(station ? station - 1 : 0) +
                       " as held (settings are not limited to the range an interface offers)" +
                       (row.rounded() ? ", rounded half away from zero to a whole number." : ".");
  } else if (key == "LiftPos%d_STATE" || key == "TrayPos%d_STATE") {
    v["description"] = std::string("The position of print bar ") + n + "'s " +
                       (key[0] == 'L' ? "lift" : "tray") + " axis.";
  } else if (key.compare(0, 10, "StepperPos") == 0) {
    v["description"] = "The position of stepper axis " + key.substr(10, 1) + ".";
  } else if (key == "SoftwareRev") {
    v["description"] = "The firmware's identity text.";
  } else if (key == "AlarmStatus") {
    v["description"] = "The alarm text.";
  } else if (key == "NumSamples_SETPOINT") {
    v["description"] = "Samples in the moving average of each analog input.";
  }
  return v;
}

// Every report key as reported, in report order, with its row and station (1 to 4; 0 for a
// system key).
struct ReportedKey {
  std::string name;
  const KeyRow* row;
  int station;
};
std::vector<ReportedKey> reportedKeys(unsigned bits) {
  std::vector<ReportedKey> out;
  for (int i = 0; i < NUM_STATIONS; ++i) {
    for (uint8_t r = 0; r < keys::kStationKeyCount; ++r) {
      if (keys::kKeys[r].groups & bits)
        out.push_back({keys::kKeys[r].names.name[i], &keys::kKeys[r], i + 1});
    }
  }
  for (uint8_t r = keys::kStationKeyCount; r < keys::kKeyCount; ++r) {
    if (keys::kKeys[r].groups & bits) out.push_back({keys::kKeys[r].key, &keys::kKeys[r], 0});
  }
  return out;
}

J defRef(const std::string& path) {
  return {{"$ref", "#/$defs/" + path}};
}

}  // namespace

std::string markdown() {
  std::ostringstream o;
  o << "# Command protocol reference\n\n"
       "<!-- Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand.\n"
       "     Regenerate with: ./build/qelo-protocol-doc --write . -->\n\n"
       "Everything an operator interface needs to drive the controller: how command lines reach "
       "it, what a line may hold, every settings key with its type, unit, range, power-up value "
       "and whether it is stored, every report group with its keys in order, and the error "
       "replies. The machine-readable form of the same table is "
       "[protocol.schema.json](protocol.schema.json) (JSON Schema 2020-12; `$defs/reply` is every "
       "reply body), and the HTTP endpoint is described as OpenAPI 3.1 in "
       "[openapi.json](openapi.json), for Postman and client generators.\n\n";

  o << "## Framing\n\n"
       "**USB serial port** (115200 baud). One JSON object per line. A line ends at CR or LF, or "
       "at the character that closes the outermost object; an empty line (the LF of a CR LF "
       "included) is ignored, and a line of spaces answers `{\"JSON_ERROR\":\"EmptyInput\"}`. "
       "Replies are one line of compact JSON ended by \"\\n\".\n\n"
       "A line holds at most 255 characters. Of a longer one the first 256 characters are "
       "discarded (the 256th with them) and the characters after them arrive as a line of their "
       "own at the next CR or LF (a closing brace does not end it, so a command sent after it "
       "without "
       "a line end is swallowed too), answered like any line: for the rest of an object that is "
       "`{\"JSON_ERROR\":\"InvalidInput\"}`, and nothing of the long line is applied (only when "
       "the rest itself holds a whole object does that object count, as a line of its own). Over "
       "HTTP a command longer than 255 characters is cut to its first 255, which leaves the "
       "object open: `{\"JSON_ERROR\":\"IncompleteInput\"}`, nothing applied.\n\n"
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

  o << "## Units\n\n"
       "| Unit | What |\n|---|---|\n"
       "| pu | pressure units: the pressure sensor's counts 16149 to 17896 scaled to 0 to 135 pu "
       "|\n"
       "| % | pump speed (0 to 100 % of full speed), trim bounds and purge and flush speeds |\n"
       "| flow | the unit `PUMP_FLOWRATE` is set in: the delivery of a pump at full speed. "
       "`InputPumpSpeed%d_STATE` and `OutputPumpSpeed%d_STATE` are `PUMP_FLOWRATE` x the pump's "
       "commanded speed in % / 100, an estimate (nothing measures the flow); with the power-up "
       "`PUMP_FLOWRATE` of "
    << number(PUMP_FLOWRATE)
    << " a flow reads as % of full speed. `Flow%d_SETPOINT` is a pump speed in %, not a flow |\n"
       "| °C | temperature |\n"
       "| ms, samples, steps | time, samples of the input average, stepper motor steps |\n\n";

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
      << (*row->unit ? row->unit : "") << " | " << rangeText(*row) << " | " << powerUpText(*row)
      << " | "
      << (row->stored() ? (row->allStations() ? "yes, under each station's key" : "yes") : "no")
      << " | " << groups << " |\n";
  }
  o << "\nPer-station keys (apply places " << int(keys::kKeys[keys::kApplyOrder.station[0]].apply)
    << " to "
    << int(keys::kKeys[keys::kApplyOrder.station[keys::kApplyOrder.stationCount - 1]].apply)
    << ") apply for station 1 first, then station 2 and so on. Rules of single keys:\n\n";
  for (const KeyRow* row : ordered) {
    const std::string more = ruleOf(row->key);
    if (row->hooks && row->hooks->doc) {
      o << "- " << code(row->key) << ": " << row->hooks->doc << (more.empty() ? "" : " ") << more
        << "\n";
    } else if (!more.empty()) {
      o << "- " << code(row->key) << ": " << more << "\n";
    }
  }
  o << "\n";

  o << "## Station modes\n\n"
       "`Station%d_MODE` (or `RunALL_MODE` for all four) selects what a station does on every "
       "scan. Every start begins in \"STOP\"; modes are not stored. Only a command changes the "
       "mode, except that a heater test returns to \"STOP\" by itself. Outside \"RUN\" both "
       "heater outputs are off at the end of every scan and the pressure loop is held reset. "
       "Leaving a mode does not undo what it set: outputs the next mode does not write keep their "
       "state (the bypass valve stays open from \"FLUSH\" to \"RUN\"); \"STOP\" closes both "
       "valves and stops both pumps.\n\n"
       "| Mode | What the station does |\n|---|---|\n";
  for (const modes::ModeRow& m : modes::kStationModes) {
    o << "| `" << m.word << "` | " << modeMeaning(m.word) << " |\n";
  }
  o << "| any other text | as \"STOP\"; the text is kept and reported as it was set |\n\n";

  o << "## Reports\n\n"
       "`{\"GET\":SELECTOR}` answers one JSON object. The selector is a group name, `ALL`, or one "
       "key (a report key below, station number filled in); a selector that is not a string is "
       "taken as its JSON text. A selector that names nothing answers `null`. Keys come in a "
       "fixed order: the per-station keys of station 1, then of station 2 and so on, then the "
       "system keys. A rounded value is a double rounded half away from zero to a 32-bit integer "
       "(999 when it is not a number); an unrounded double that is not a number is `null`.\n\n"
       "Every reply body validates against `$defs/reply` of the schema: `{\"OK\":1}` (HTTP, a "
       "line without a reply), an error (`JSON_ERROR`, or over HTTP `HTTP_ERROR`), a report "
       "group, one key (`{\"GET\":\"Pressure1_STATE\"}` answers `{\"Pressure1_STATE\":18}`) or "
       "`null`. `$defs/value/<key>` gives each reported key its type, unit and meaning.\n\n"
       "The readings, with the values the controller itself treats as no reading or out of "
       "range, and what it does about them:\n\n"
       "| Reading | Valid | Outside |\n|---|---|---|\n";
  for (uint8_t r = 0; r < keys::kStationKeyCount; ++r) {
    const KeyRow& row = keys::kKeys[r];
    const J v = reportValue(row, 1);
    if (!v.contains("anyOf")) continue;
    std::string valid, outside;
    for (const J& b : v["anyOf"]) {
      const std::string title = b["title"].get<std::string>();
      const std::string text = b["description"].get<std::string>();
      if (title == "reading" || title == "level") {
        valid = b.contains("enum") ? "0, 1" : shown(b["minimum"]) + " to " + shown(b["maximum"]);
      } else {
        outside += (outside.empty() ? "" : "; ") + ("**" + title + "**, " + text);
      }
    }
    o << "| " << code(row.key) << " | " << valid << " | " << outside << " |\n";
  }
  o << "\nA temperature reading also counts as a fault in the overheat watchdog: above "
       "`MAX_HEATER_TEMP_C` + 20 °C (and below 999) on a main or aux heater it latches "
       "`OVERHEAT`. The main heater temperature is read through the station's digital module: "
       "while that module is absent it reads about 111 °C, which the controller takes as a "
       "temperature (above the default `MAX_HEATER_TEMP_C`, so the main heater is held off).\n\n"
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
       "| the line holds only spaces (an empty line is ignored; over HTTP a body of spaces is a "
       "400, below) | `{\"JSON_ERROR\":\"EmptyInput\"}` |\n"
       "| the line ends inside a value; also an HTTP command longer than 255 characters | "
       "`{\"JSON_ERROR\":\"IncompleteInput\"}` |\n"
       "| a syntax error; also the rest of a serial line longer than 255 characters (Framing) | "
       "`{\"JSON_ERROR\":\"InvalidInput\"}` |\n"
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
  for (uint8_t r = 0; r < keys::kKeyCount; ++r) {
    const KeyRow& row = keys::kKeys[r];
    if (!row.apply) continue;
    J p = {{"type", commandType(row)}};
    if (row.hasRange()) {
      p["minimum"] = row.min;
      p["maximum"] = row.max;
    }
    bool defaultAllowed = true;
    if (row.texts) {
      J t = J::array();
      defaultAllowed = false;
      for (const char* const* x = row.texts; *x; ++x) {
        t.push_back(*x);
        if (powerUpValue(row) == *x) defaultAllowed = true;
      }
      p["enum"] = t;
    }
    if (*row.unit) p["x-unit"] = row.unit;
    p["x-stored"] = row.stored();
    p["x-apply"] = row.apply;
    // The station modes: what each does, from the mode table.
    if (row.texts == modes::kWordList.word) p["x-modes"] = modeFlags();
    // A per-station key's form with %d for the station; the per-station keys an all-stations
    // key sets.
    if (row.perStation()) p["x-station-key"] = row.key;
    if (row.allStations()) {
      J sets = J::array();
      for (int i = 0; i < NUM_STATIONS; ++i) sets.push_back(row.names.name[i]);
      p["x-sets"] = sets;
    }
    // A key that only writes other keys (RunALL_MODE) has no power-up value of its own.
    if (defaultAllowed) p["default"] = powerUpValue(row);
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

  J values = J::object();
  for (const ReportedKey& k : reportedKeys(keys::ALL_GROUPS)) {
    values[k.name] = reportValue(*k.row, k.station);
  }
  J reports = J::object();
  for (const ReportGroup& g : reportGroups()) {
    J rp = J::object();
    J req = J::array();
    for (const ReportedKey& k : reportedKeys(g.bits)) {
      rp[k.name] = defRef("value/" + k.name);
      req.push_back(k.name);
    }
    reports[g.name] = {{"description", std::string("reply to {\"GET\":\"") + g.name + "\"}"},
                       {"type", "object"},
                       {"properties", rp},
                       {"required", req},
                       {"additionalProperties", false}};
  }
  J single = J::object();
  for (auto it = values.begin(); it != values.end(); ++it)
    single[it.key()] = defRef("value/" + it.key());
  J keyReply = {{"description", "reply to {\"GET\":KEY}: that one key with its value"},
                {"type", "object"},
                {"properties", single},
                {"minProperties", 1},
                {"maxProperties", 1},
                {"additionalProperties", false}};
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
  J httpError = {
      {"description",
       "error body of the HTTP endpoint: 400 for a request it refuses, 200 for a reply that did "
       "not come in time"},
      {"type", "object"},
      {"properties",
       {{"HTTP_ERROR",
         {{"enum",
           {"request too large", "no JSON command found", "command queue full",
            "response timeout"}}}}}},
      {"required", {"HTTP_ERROR"}},
      {"additionalProperties", false}};
  J ok = {{"description", "HTTP body of a line that has no reply (a setting, an action)"},
          {"const", {{"OK", 1}}}};
  J unknown = {{"description", "reply to {\"GET\":SELECTOR} when the selector names nothing"},
               {"type", "null"}};
  J replyKinds = J::array();
  replyKinds.push_back(defRef("ok"));
  replyKinds.push_back(defRef("error"));
  replyKinds.push_back(defRef("httpError"));
  for (const ReportGroup& g : reportGroups())
    replyKinds.push_back(defRef(std::string("report/") + g.name));
  replyKinds.push_back(defRef("keyReply"));
  replyKinds.push_back(defRef("unknownKey"));
  J reply = {{"description",
              "every body the HTTP endpoint answers with (the serial port gets the same "
              "replies, except {\"OK\":1} and HTTP_ERROR, which are HTTP's alone)"},
             {"anyOf", replyKinds}};

  J defs = J::object();
  defs["command"] = command;
  defs["reply"] = reply;
  defs["report"] = reports;
  defs["keyReply"] = keyReply;
  defs["value"] = values;
  defs["ok"] = ok;
  defs["error"] = error;
  defs["httpError"] = httpError;
  defs["unknownKey"] = unknown;
  J root = J::object();
  root["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  root["$id"] = "protocol.schema.json";
  root["title"] = "Controller command protocol";
  root["description"] =
      "Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand. A command "
      "line is $defs/command; every reply body is $defs/reply: {\"OK\":1}, an error, a report "
      "group ($defs/report/<group>), one key ($defs/keyReply) or null; $defs/value/<key> is what "
      "a report gives for each key, readings with their valid range and what the controller "
      "does outside it. x-unit, x-stored, x-apply (the place in the apply order), x-station-key "
      "(a per-station key with %d for the station) and x-sets (the per-station keys an "
      "all-stations key sets) come from the key table; x-modes (what each station mode does: "
      "regulates, feeds-to-limit, drives, pulse-test) from the station mode table.";
  root["$ref"] = "#/$defs/command";
  root["$defs"] = defs;
  return root;
}

std::string schemaText() {
  return schema().dump(2) + "\n";
}

namespace {

// The schema's $defs as OpenAPI components: "report/ALL" becomes "report.ALL", and every
// "#/$defs/..." reference points into #/components/schemas.
std::string componentName(const std::string& defPath) {
  std::string n = defPath;
  for (char& c : n) {
    if (c == '/') c = '.';
  }
  return n;
}
void pointIntoComponents(J& j) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "$ref" && it.value().is_string()) {
        const std::string r = it.value().get<std::string>();
        if (r.compare(0, 8, "#/$defs/") == 0) {
          it.value() = "#/components/schemas/" + componentName(r.substr(8));
        }
      } else {
        pointIntoComponents(it.value());
      }
    }
  } else if (j.is_array()) {
    for (J& e : j) pointIntoComponents(e);
  }
}

J headerRef(const char* name) {
  return {{"$ref", std::string("#/components/headers/") + name}};
}

}  // namespace

nlohmann::ordered_json openapi() {
  const J sch = schema();
  J schemas = J::object();
  for (auto it = sch["$defs"].begin(); it != sch["$defs"].end(); ++it) {
    if (it.key() == "report" || it.key() == "value") {
      for (auto g = it.value().begin(); g != it.value().end(); ++g) {
        schemas[componentName(it.key() + "/" + g.key())] = g.value();
      }
    } else {
      schemas[it.key()] = it.value();
    }
  }
  pointIntoComponents(schemas);

  J headers = J::object();
  headers["AccessControlAllowOrigin"] = {
      {"description",
       "Every answer allows any origin, so a page from anywhere may call the "
       "endpoint."},
      {"schema", {{"type", "string"}, {"const", "*"}}}};
  headers["AccessControlAllowMethods"] = {
      {"description", "The methods a cross-origin page may use."},
      {"schema", {{"type", "string"}, {"const", "GET, POST, OPTIONS"}}}};
  headers["AccessControlAllowHeaders"] = {
      {"description", "The request header a cross-origin page may send."},
      {"schema", {{"type", "string"}, {"const", "Content-Type"}}}};
  headers["CacheControl"] = {{"description", "Replies are live values: never cached."},
                             {"schema", {{"type", "string"}, {"const", "no-store"}}}};
  headers["Connection"] = {
      {"description",
       "The controller closes the connection after every answer: one request per "
       "connection, no keep-alive."},
      {"schema", {{"type", "string"}, {"const", "close"}}}};
  headers["ContentLength"] = {{"description", "The body's length in bytes, exact."},
                              {"schema", {{"type", "integer"}, {"minimum", 0}}}};

  // The reference's examples: the lines the command schema takes, and the bodies they get.
  J requestExamples = J::object();
  J replyExamples = J::object();
  int n = 0;
  for (const Example& e : examples()) {
    ++n;
    const J line = J::parse(e.line, nullptr, false);
    const std::string name = "example" + std::to_string(n);
    if (e.inSchema && !line.is_discarded()) {
      requestExamples[name] = {{"summary", e.what}, {"value", line}};
    }
    replyExamples[name] = {{"summary", e.what + ": " + e.line}, {"value", J::parse(e.reply)}};
  }
  const auto answer = [&](const std::string& what, bool cors, J content) {
    J h = J::object();
    h["Access-Control-Allow-Origin"] = headerRef("AccessControlAllowOrigin");
    if (cors) {
      h["Access-Control-Allow-Methods"] = headerRef("AccessControlAllowMethods");
      h["Access-Control-Allow-Headers"] = headerRef("AccessControlAllowHeaders");
    }
    if (!content.is_null()) h["Cache-Control"] = headerRef("CacheControl");
    h["Connection"] = headerRef("Connection");
    if (!content.is_null()) h["Content-Length"] = headerRef("ContentLength");
    J r = {{"description", what}, {"headers", h}};
    if (!content.is_null()) r["content"] = {{"application/json", content}};
    return r;
  };
  J ok = answer(
      "The reply to the command line, the same the serial port gets (compact, no line end): a "
      "report group, one key, null for a selector that names nothing, a JSON_ERROR of a line "
      "that does not parse, or {\"OK\":1} for a line without a reply. "
      "{\"HTTP_ERROR\":\"response timeout\"} when no reply was ready " +
          std::to_string(QELO_HTTP_CLIENT_TIMEOUT_MS) + " ms after the connection was accepted.",
      true, {{"schema", {{"$ref", "#/components/schemas/reply"}}}, {"examples", replyExamples}});
  J badExamples = J::object();
  for (const char* m : {"request too large", "no JSON command found", "command queue full"}) {
    std::string key = m;
    for (char& c : key) {
      if (c == ' ') c = '-';
    }
    badExamples[key] = {{"value", {{"HTTP_ERROR", m}}}};
  }
  J bad = answer(
      "The request is refused: \"request too large\" at its 1400th byte, \"no JSON command "
      "found\" for a complete request without a command, \"command queue full\" when 16 lines "
      "wait. No Allow-Methods or Allow-Headers line.",
      false, {{"schema", {{"$ref", "#/components/schemas/httpError"}}}, {"examples", badExamples}});
  J tooLarge = bad;
  tooLarge["description"] =
      "The request reached 1400 bytes before it was complete: \"request too large\".";
  tooLarge["content"]["application/json"]["examples"] = {
      {"request-too-large", badExamples["request-too-large"]}};

  J getOp = {
      {"tags", {"commands"}},
      {"summary", "Send a command line in the query"},
      {"operationId", "getCommand"},
      {"description",
       "The query is URL-decoded whole, then: everything from its first `{` is the command, "
       "whatever the parameter's name (`cmd`, `json`, `data` or any other); `KEY=VALUE` sends "
       "`{\"KEY\":\"VALUE\"}` (both as strings, only the first parameter counts); no query sends "
       "`{\"GET\":\"ALL\"}`. The path is matched on its first five characters (`/json...`). A "
       "command longer than 255 characters is cut there."},
      {"parameters",
       {{{"name", "cmd"},
         {"in", "query"},
         {"required", false},
         {"description", "one command line, a JSON object, URL-encoded"},
         {"content",
          {{"application/json",
            {{"schema", {{"$ref", "#/components/schemas/command"}}},
             {"examples", requestExamples}}}}}}}},
      {"responses", {{"200", ok}, {"400", bad}}}};
  J postOp = {
      {"tags", {"commands"}},
      {"summary", "Send a command line as the body"},
      {"operationId", "postCommand"},
      {"description",
       "The body is the command line: a JSON object, after optional blank lines or spaces. With "
       "a Content-Length the controller waits for that many body bytes. The body is taken on any "
       "path and with any method; at most 255 characters of it are used. A request is at most "
       "1399 bytes."},
      {"requestBody",
       {{"required", true},
        {"content",
         {{"application/json",
           {{"schema", {{"$ref", "#/components/schemas/command"}}},
            {"examples", requestExamples}}}}}}},
      {"responses", {{"200", ok}, {"400", bad}}}};
  const J preflight =
      answer("Pre-flight answered: any origin, these methods and header.", true, nullptr);
  J optionsOp = {{"tags", {"commands"}},
                 {"summary", "CORS pre-flight"},
                 {"operationId", "preflight"},
                 {"description",
                  "A request that begins with `OPTIONS ` is answered 204 with the cross-origin "
                  "headers, whatever its path, and the connection is closed."},
                 {"responses", {{"204", preflight}, {"400", tooLarge}}}};

  J doc = J::object();
  doc["openapi"] = "3.1.0";
  doc["info"] = {
      {"title", "Fluid-supply controller: HTTP command endpoint"},
      {"version", buildSoftwareRev()},
      {"description",
       "Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand. The "
       "controller's JSON command protocol over HTTP (docs/protocol.md is the reference; the USB "
       "serial port takes the same lines). One request per connection: the controller answers "
       "and closes it (Connection: close). The components are the $defs of "
       "docs/protocol.schema.json, embedded so that this one file is complete for importers "
       "(Postman, client generators)."},
      {"license", {{"name", "Proprietary"}, {"identifier", "LicenseRef-Proprietary"}}}};
  doc["servers"] = {{{"url", "http://{address}"},
                     {"description", "a controller, port 80"},
                     {"variables",
                      {{"address",
                        {{"default", "192.168.1.152"},
                         {"description",
                          "the controller's address, IP1_SETUP.IP2_SETUP.IP3_SETUP.IP4_SETUP"}}}}}},
                    {{"url", "http://127.0.0.1:8080"},
                     {"description",
                      "the digital twin's controller port 80 (qelo-sim logs the port it serves: "
                      "a free one when 8080 is taken)"}}};
  doc["security"] = J::array();
  doc["tags"] = {{{"name", "commands"},
                  {"description", "One JSON command line per request, its reply as the body."}}};
  doc["paths"] = {{"/json", {{"get", getOp}, {"post", postOp}, {"options", optionsOp}}}};
  doc["components"] = {{"schemas", schemas}, {"headers", headers}};
  return doc;
}

std::string openapiText() {
  return openapi().dump(2) + "\n";
}

std::string panelSchemaScript() {
  return "// Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand.\n"
         "// docs/protocol.schema.json, as a script so that the page reads it from disk too.\n"
         "window.QELO_PROTOCOL_SCHEMA = " +
         schema().dump(2) + ";\n";
}

}  // namespace protodoc
