// Scenario files and the actions they (and the control endpoint) carry.
#include <gtest/gtest.h>

#include <string>

#include "twin/scenario/actions.h"
#include "twin/scenario/scenario.h"

namespace {

// A bare number, or a numeric string without a unit, counts as milliseconds; a unit suffix scales
// it, so "1.5min" is 1.5 * 60000 = 90000. "0.0005s" is half a millisecond and must come out as 1,
// so fractions are not simply cut off.
TEST(Duration, NumbersAndUnits) {
  struct Case {
    nlohmann::json in;
    uint64_t ms;
  } cases[] = {{0, 0},          {1500, 1500},   {"250ms", 250}, {"2s", 2000}, {"1.5min", 90000},
               {"1h", 3600000}, {"0.0005s", 1}, {"42", 42}};
  for (const Case& c : cases) {
    // Starts at a value no case expects, so the cases that give 0 pass only if the parser really
    // writes its result.
    uint64_t ms = 99;
    std::string error;
    EXPECT_TRUE(twin::parseDuration(c.in, &ms, &error)) << c.in << " " << error;
    EXPECT_EQ(ms, c.ms) << c.in;
  }
  // Each of these breaks a different rule: no number, a space before the unit, an unknown unit, a
  // negative value, a value too large for the result, and a JSON type that is neither number nor
  // string.
  for (const nlohmann::json& bad :
       {nlohmann::json("soon"), nlohmann::json("5 s"), nlohmann::json("3days"), nlohmann::json(-1),
        nlohmann::json("1e30h"), nlohmann::json(true)}) {
    uint64_t ms = 0;
    std::string error;
    EXPECT_FALSE(twin::parseDuration(bad, &ms, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// The events are written out of time order on purpose: 1min, 0, 1min, 500ms, 30s, 40s. Parsing
// must sort them by time and keep the two at 1min in file order, so that the module comes out
// before it goes back in.
TEST(Scenario, EventsInTimeOrderWithTheirActions) {
  const std::string text = R"(
end: 2min
events:
  - at: 1min
    do: module_out
    position: 0
  - at: 0
    send: {Pressure1_SETPOINT: 20, Station1_MODE: RUN}
  - at: 1min
    do: module_in
    position: 0
  - at: 500ms
    send: '{"GET":"OP_SETTINGS"}'
  - at: 30s
    do: sensor
    station: 2
    sensor: fluid
    state: stuck
    counts: 300
  - at: 40s
    do: power_cycle
    off: 3s
)";
  twin::Scenario s;
  std::string error;
  ASSERT_TRUE(twin::parseScenario(text, &s, &error)) << error;
  // An assertion rather than an expectation, because the checks below index up to events[5].
  ASSERT_EQ(s.events.size(), 6u);
  EXPECT_EQ(s.endMs, 120000u);
  EXPECT_EQ(s.events[0].atMs, 0u);
  // A mapping is sent as its JSON text, keys in the file's order.
  EXPECT_EQ(s.events[0].action.line, R"({"Pressure1_SETPOINT":20,"Station1_MODE":"RUN"})");
  // A command given as a string is passed on unchanged, unlike a mapping, which is turned into
  // JSON first.
  EXPECT_EQ(s.events[1].action.line, R"({"GET":"OP_SETTINGS"})");
  EXPECT_EQ(s.events[2].action.kind, twin::Action::Kind::Sensor);
  EXPECT_EQ(s.events[2].action.station, 1);  // station 2 is index 1
  EXPECT_EQ(s.events[2].action.counts, 300);
  EXPECT_EQ(s.events[3].action.kind, twin::Action::Kind::PowerCycle);
  EXPECT_EQ(s.events[3].action.offMs, 3000u);
  // Same time: file order.
  EXPECT_EQ(s.events[4].action.kind, twin::Action::Kind::ModuleOut);
  EXPECT_EQ(s.events[5].action.kind, twin::Action::Kind::ModuleIn);
  EXPECT_EQ(s.events[4].line, 4);
}

// Without an 'end' key the scenario ends at its last event, here 5s or 5000 ms.
TEST(Scenario, EndDefaultsToTheLastEvent) {
  twin::Scenario s;
  std::string error;
  ASSERT_TRUE(twin::parseScenario("events:\n  - {at: 5s, do: reset}\n", &s, &error)) << error;
  EXPECT_EQ(s.endMs, 5000u);
}

TEST(Scenario, RefusesBadFilesNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"events:\n  - {at: 1s, do: explode}\n", "line 2: unknown action 'explode'"},
      {"events:\n  - {do: reset}\n", "line 2: the event has no 'at'"},
      {"events:\n  - {at: 1s, do: sensor, station: 5, sensor: fluid, state: ok}\n", "from 1 to 4"},
      {"events:\n  - {at: 1s, do: sensor, station: 1, sensor: flow, state: ok}\n",
       "'sensor' takes"},
      {"events:\n  - {at: 1s, do: module_out, position: 0, extra: 1}\n", "unknown key 'extra'"},
      {"events:\n  - {at: 1s, send: 12}\n", "'send' takes"},
      {"events:\n  - {at: 1s, send: \"a\\nb\"}\n", "single line"},
      {"events:\n  - {at: 1s, do: sensor, station: 1, sensor: fluid, state: ok, counts: 3}\n",
       "'counts' goes with state stuck"},
      {"end: 1s\nevents:\n  - {at: 2s, do: reset}\n", "'end' comes before the last event"},
      {"events: 3\n", "a list of 'events'"},
      {"evnts: []\n", "unknown key 'evnts'"},
      {"events:\n  - {at: 1s, do: set, station: 1}\n", "at least one value"},
      {"events:\n  - {at: 1s, do: set, station: 1, supply_ml: -5}\n", "cannot be negative"},
      {"events:\n  - [1, 2]\n", "an event holds"},
      // A misspelt verb is named, not taken for a missing 'do'.
      {"events:\n  - at: 1s\n    expct: {value: OVERHEAT, equals: 0}\n",
       "line 2: unknown key 'expct': an event holds 'at' and 'expect'"},
      {"events:\n  - {at: 1s, do: power_cycle, off: 25h}\n", "at most 24h"},
      {"events: [\n", "line"},
      // Bytes that are not UTF-8 in a command, a text or a duration: refused, never a crash.
      {"events:\n  - at: 0\n    send: {Flow1_SETPOINT\xac\xc3: 50}\n", "line 2: the text is not"},
      {"events:\n  - {at: 1s, send: \"\xff\"}\n", "line 2: the text is not valid UTF-8"},
      {"end: \"1\xc3s\"\nevents:\n  - {at: 1s, do: reset}\n", "line 1: the text is not"},
  };
  for (const auto& c : cases) {
    twin::Scenario s;
    std::string error;
    EXPECT_FALSE(twin::parseScenario(c.text, &s, &error)) << c.text;
    // The error is printed beside the text, so a reworded message shows at once which case it
    // belongs to.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

// Actions also arrive as JSON, with the same keys as in a scenario file. Only the resulting kind
// is compared here; the converted values, such as the station index, are checked in the scenario
// test above.
TEST(Action, EveryKindParsesFromJson) {
  struct Case {
    const char* json;
    twin::Action::Kind kind;
  } cases[] = {
      {R"({"send":"{\"GET\":\"ALL\"}"})", twin::Action::Kind::Send},
      {R"({"do":"module_out","position":4})", twin::Action::Kind::ModuleOut},
      {R"({"do":"module_in","position":0})", twin::Action::Kind::ModuleIn},
      {R"({"do":"sensor","station":4,"sensor":"main_heater","state":"disconnected"})",
       twin::Action::Kind::Sensor},
      {R"({"do":"switch","bar":1,"switch":"wipe","state":"closed"})", twin::Action::Kind::Switch},
      {R"({"do":"limit","axis":8,"which":"reverse","state":"inactive"})",
       twin::Action::Kind::Limit},
      {R"({"do":"overheat","station":1,"heater":"aux","state":"on"})",
       twin::Action::Kind::Overheat},
      {R"({"do":"set","station":3,"fluid_c":55.5})", twin::Action::Kind::Set},
      {R"({"do":"power_cycle"})", twin::Action::Kind::PowerCycle},
      {R"({"do":"reset"})", twin::Action::Kind::Reset},
  };
  for (const auto& c : cases) {
    twin::Action a;
    std::string error;
    EXPECT_TRUE(twin::parseAction(nlohmann::json::parse(c.json), &a, &error)) << c.json << error;
    EXPECT_EQ(a.kind, c.kind) << c.json;
  }
  twin::Action a;
  std::string error;
  // An action must be an object, must not hold both 'send' and 'do', and takes only whole numbers
  // as a position: 1.5 is refused rather than cut to 1.
  EXPECT_FALSE(twin::parseAction(nlohmann::json::parse("[1]"), &a, &error));
  EXPECT_FALSE(
      twin::parseAction(nlohmann::json::parse(R"({"send":"x","do":"reset"})"), &a, &error));
  EXPECT_FALSE(twin::parseAction(nlohmann::json::parse(R"({"do":"module_out","position":1.5})"), &a,
                                 &error));
}

}  // namespace
