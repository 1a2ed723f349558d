// A scenario: timed actions on the controller's clock, read from a YAML file.
//
//   end: 10min                 # when the run stops (default: at the last event)
//   events:
//     - at: 0
//       send: '{"Pressure1_SETPOINT":20,"Flow1_SETPOINT":50}'
//     - at: 2s
//       send: {Station1_MODE: RUN}       # a mapping is sent as its JSON text
//     - at: 5min
//       do: module_out
//       position: 0
//
// Times count from the end of the controller's start-up. Events at the same time run in file
// order.
#pragma once

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <vector>

#include "twin/scenario/actions.h"
#include "twin/scenario/expectation.h"

namespace twin {

struct ScenarioEvent {
  uint64_t atMs = 0;
  Action action;
  int expectation = -1;  // index into Scenario::expectations: a check, not an action
  int line = 0;          // in the file
  std::string summary;   // the event as JSON, for the log
};

struct Scenario {
  std::vector<ScenarioEvent> events;
  std::vector<Expectation> expectations;
  uint64_t endMs = 0;
  // millis() at power-up (to run across its wrap-around); --millis-start overrides it.
  bool millisStartSet = false;
  uint32_t millisStart = 0;
  // A host holds the controller's serial port open throughout, whatever --serial gives (a
  // recorded session's port, so that start-up waits for no host on replay either).
  bool serialOpen = false;
  // The machine this scenario plays on, over the one the twin was given (--machine or the
  // default): a mapping with the keys of a machine file; null when the scenario has none.
  YAML::Node machine;
  // The controller's real-time clock at power-up on the virtual clock (seconds since 1970, UTC),
  // over the machine's rtc_start.
  bool rtcStartSet = false;
  int64_t rtcStartS = 0;
  // What the file holds that loads but will not do what it says (shown when it loads).
  std::vector<std::string> warnings;
};

// The longest line the controller takes; a longer one is discarded whole.
const size_t kMaxCommandLine = 255;

bool parseScenario(const std::string& text, Scenario* out, std::string* error);
bool loadScenario(const std::string& path, Scenario* out, std::string* error);

// YAML to JSON as a person means it: quoted scalars stay texts, plain ones become numbers,
// booleans or null where they read as such; a mapping under "send" becomes its JSON text.
nlohmann::json yamlToJson(const YAML::Node& n);

}  // namespace twin
