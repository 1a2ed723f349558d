// Commissioning plans: what a plan may hold, the line each refusal names, and a plan moved to
// another station.
#include <gtest/gtest.h>

#include <string>

#include "commission/lib/plan.h"
#include "commission/lib/protocol_keys.h"

namespace {

using commission::Plan;

// The events stand in the file as 90 s, 0 and 1.5 min, which tests both the sorting and its
// stability: 90 s and 1.5 min are both 90000 ms, and the Flow1_SETPOINT line, written first, must
// stay ahead of the GET.
TEST(Plan, ReadsTimedLinesInTimeOrder) {
  const std::string text =
      "name: steps\n"
      "end: 2min\n"
      "events:\n"
      "  - at: 90s\n"
      "    send: '{\"Flow1_SETPOINT\":60}'\n"
      "  - at: 0\n"
      "    send: {Station1_MODE: RUN, Pressure1_SETPOINT: 20}\n"
      "  - at: 1.5min\n"
      "    send: '{\"GET\":\"OP_SETTINGS\"}'\n";
  Plan p;
  std::string error;
  ASSERT_TRUE(commission::parsePlan(text, &p, &error)) << error;
  EXPECT_EQ(p.name, "steps");
  EXPECT_EQ(p.endMs, 120000u);
  ASSERT_EQ(p.lines.size(), 3u);
  EXPECT_EQ(p.lines[0].atMs, 0u);
  // A mapping is sent as its JSON text, in its own order.
  EXPECT_EQ(p.lines[0].line, "{\"Station1_MODE\":\"RUN\",\"Pressure1_SETPOINT\":20}");
  EXPECT_EQ(p.lines[0].fileLine, 6);
  // Equal times keep the file's order.
  EXPECT_EQ(p.lines[1].atMs, 90000u);
  EXPECT_EQ(p.lines[1].line, "{\"Flow1_SETPOINT\":60}");
  EXPECT_EQ(p.lines[2].line, "{\"GET\":\"OP_SETTINGS\"}");
}

// Without 'end' the plan lasts until its last line is due, here 5 s or 5000 ms.
TEST(Plan, EndsAtTheLastLineWithoutEnd) {
  Plan p;
  std::string error;
  ASSERT_TRUE(commission::parsePlan(
      "events:\n  - at: 5s\n    send: '{\"Station1_MODE\":\"STOP\"}'\n", &p, &error))
      << error;
  EXPECT_EQ(p.endMs, 5000u);
}

// One row of the refusal table. `what` also becomes part of the test's name, so it must stay
// unique once spaces and punctuation have turned into underscores: "raw http" and "raw-http" would
// clash.
struct BadPlan {
  const char* what;
  const char* text;
  const char* message;  // the start of the refusal: its line and the reason
};

// Holds no state; it only hands each row to the test body through GetParam().
class PlanRefusal : public ::testing::TestWithParam<BadPlan> {};

// The name set beforehand shows whether a refusal touched the caller's plan. A parser that cleared
// the plan first would fail on each row; one that stored the name as it read would fail on the row
// with "name: x" ahead of its misspelt key.
TEST_P(PlanRefusal, NamesTheLine) {
  Plan p;
  p.name = "untouched";
  std::string error;
  EXPECT_FALSE(commission::parsePlan(GetParam().text, &p, &error));
  EXPECT_EQ(error.substr(0, std::string(GetParam().message).size()), GetParam().message) << error;
  EXPECT_EQ(p.name, "untouched");  // nothing of a refused plan is kept
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlanRefusal,
    ::testing::Values(
        BadPlan{"fault",
                "events:\n  - at: 0\n    send: '{\"Flow1_SETPOINT\":5}'\n"
                "  - at: 2s\n    do: module_out\n    position: 0\n",
                "line 5: a plan sends command lines only; 'do'"},
        BadPlan{"http", "events:\n  - at: 1s\n    http: '{\"Station1_MODE\":\"RUN\"}'\n",
                "line 3: a plan sends its lines on the recorder's own link"},
        BadPlan{"raw http",
                "events:\n  - at: 1s\n    http_request: \"GET /json HTTP/1.1\\r\\n\\r\\n\"\n",
                "line 3: a plan sends command lines only; 'http_request'"},
        BadPlan{"expectation",
                "events:\n  - at: 1s\n    expect: {value: Pressure1_STATE, max: 40}\n",
                "line 3: a plan holds no expectations"},
        BadPlan{"unknown protocol key",
                "events:\n  - at: 0\n    send: '{\"Pressure1_SETPIONT\":20}'\n",
                "line 3: unknown key 'Pressure1_SETPIONT' in the line (not a setting of the "
                "controller); did you mean 'Pressure1_SETPOINT'?"},
        BadPlan{"report key set", "events:\n  - at: 0\n    send: {Pressure1_STATE: 3}\n",
                "line 3: unknown key 'Pressure1_STATE' in the line"},
        BadPlan{"unknown event key", "events:\n  - at: 0\n    sned: '{\"Flow1_SETPOINT\":5}'\n",
                "line 3: unknown key 'sned'; did you mean 'send'?"},
        BadPlan{"unknown file key", "name: x\nevnets: []\n",
                "line 2: unknown key 'evnets'; did you mean 'events'?"},
        BadPlan{"twin's key", "serial_open: true\nevents: []\nend: 1s\n",
                "line 1: 'serial_open' belongs to the twin"},
        BadPlan{"bad time", "events:\n  - at: 5 parsecs\n    send: '{\"Flow1_SETPOINT\":5}'\n",
                "line 2: at: "},
        BadPlan{"negative time", "events:\n  - at: -5s\n    send: '{\"Flow1_SETPOINT\":5}'\n",
                "line 2: at: "},
        BadPlan{"no time", "events:\n  - send: '{\"Flow1_SETPOINT\":5}'\n",
                "line 2: the event has no 'at'"},
        BadPlan{"no line", "events:\n  - at: 1s\n", "line 2: the event has no 'send'"},
        BadPlan{"end before a line",
                "end: 1s\nevents:\n  - at: 5s\n    send: '{\"Flow1_SETPOINT\":5}'\n",
                "line 1: 'end' comes before the last line"},
        BadPlan{"bad end", "end: soon\nevents: []\n", "line 1: end: "},
        BadPlan{"not JSON", "events:\n  - at: 0\n    send: 'Pressure1_SETPOINT=20'\n",
                "line 3: the line is not a JSON object"},
        BadPlan{"JSON array", "events:\n  - at: 0\n    send: '[1,2]'\n",
                "line 3: the line is not a JSON object"},
        BadPlan{"line too long",
                "events:\n  - at: 0\n    send: "
                "'{\"StationID1\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}'\n",
                "line 3: the line has 2"},
        BadPlan{"bytes",
                "events:\n  - at: 0\n    send: '{\"Flow1_SETPOINT\":5}'\n    bytes: true\n",
                "line 4: a plan's lines are UTF-8 text"},
        BadPlan{"not YAML", "events: [\n  - at: 0\n", "line "},
        BadPlan{"not a map", "just some words\n", "line 1: a plan holds 'events'"},
        BadPlan{"no events", "end: 10s\n", "line 1: a plan needs a list of 'events'"},
        BadPlan{"empty", "", "a plan holds 'events'"},
        BadPlan{"fault after good lines",
                "end: 10s\nevents:\n  - at: 0\n    send: '{\"Pressure1_SETPOINT\":20}'\n"
                "  - at: 3s\n    do: reset\n",
                "line 6: a plan sends command lines only"}),
    [](const ::testing::TestParamInfo<BadPlan>& info) {
      // GoogleTest takes only letters, digits and underscores in a generated name, so "twin's key"
      // becomes twin_s_key.
      std::string n = info.param.what;
      for (char& c : n) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return n;
    });

// The path may stand anywhere in the message; only its presence is required.
TEST(Plan, LoadNamesTheFile) {
  Plan p;
  std::string error;
  EXPECT_FALSE(commission::loadPlan("/nonexistent/plan.yaml", &p, &error));
  EXPECT_NE(error.find("/nonexistent/plan.yaml"), std::string::npos) << error;
}

// Only station 1's keys move, so Flow3_SETPOINT and axis 3 stay even when the target is station 2.
// Whole texts are compared, which also fixes the key order and, for station 1, the spacing and the
// spelling of 20.50, which writing the parsed number out again could lose.
TEST(Plan, MovesStationOnesKeysToAnotherStation) {
  struct Case {
    const char* line;
    int station;
    const char* moved;
  };
  const Case cases[] = {
      // Station 1 stays byte for byte.
      {"{\"Pressure1_SETPOINT\": 20.50}", 1, "{\"Pressure1_SETPOINT\": 20.50}"},
      {"{\"Pressure1_SETPOINT\":20,\"Station1_MODE\":\"RUN\"}", 3,
       "{\"Pressure3_SETPOINT\":20,\"Station3_MODE\":\"RUN\"}"},
      // Every per-station key, also the ones that read alike (I1_SETPOINT is no system key).
      {"{\"I1_SETPOINT\":0.002,\"PID_TRIM_LO1_SETPOINT\":-4,\"StationID1\":\"a\"}", 4,
       "{\"I4_SETPOINT\":0.002,\"PID_TRIM_LO4_SETPOINT\":-4,\"StationID4\":\"a\"}"},
      // System keys and keys of other stations stay; so does the report selector's text.
      {"{\"MAX_HEATER_TEMP_C\":90,\"Flow3_SETPOINT\":5,\"GET\":\"Pressure1_STATE\"}", 2,
       "{\"MAX_HEATER_TEMP_C\":90,\"Flow3_SETPOINT\":5,\"GET\":\"Pressure1_STATE\"}"},
      // An action's station.
      {"{\"id\":\"ids\",\"cmd\":\"trim\",\"axis\":1,\"value\":3}", 2,
       "{\"id\":\"ids\",\"cmd\":\"trim\",\"axis\":2,\"value\":3}"},
      {"{\"id\":\"ids\",\"cmd\":\"trim\",\"axis\":3}", 2,
       "{\"id\":\"ids\",\"cmd\":\"trim\",\"axis\":3}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commission::lineForStation(c.line, c.station), c.moved) << c.line;
  }
}

// The two groups run in different orders. OP_SETTINGS goes station by station, ten keys each:
// index 10 is Station2_MODE, and four stations make 40. In SYS_SETTINGS a different setting of
// station 1 already starts at index 4. Callers that index a group depend on this order. An unknown
// group gives an empty list.
TEST(ProtocolKeys, GroupsInReportOrder) {
  const std::vector<std::string> op = commission::groupKeys("OP_SETTINGS");
  ASSERT_EQ(op.size(), 40u);
  EXPECT_EQ(op.front(), "Station1_MODE");
  EXPECT_EQ(op[10], "Station2_MODE");
  EXPECT_EQ(op.back(), "MainHeater4_STATE");
  const std::vector<std::string> sys = commission::groupKeys("SYS_SETTINGS");
  ASSERT_EQ(sys.size(), 33u);
  EXPECT_EQ(sys.front(), "I1_SETPOINT");
  EXPECT_EQ(sys[4], "IP1_SETUP");
  EXPECT_EQ(sys.back(), "StepperPos4_STATE");
  EXPECT_EQ(commission::groupKeys("STN_SETTINGS").size(), 24u);
  EXPECT_EQ(commission::groupKeys("INI_SETTINGS").size(), 24u);
  EXPECT_TRUE(commission::groupKeys("ALL_THE_THINGS").empty());
}

}  // namespace
