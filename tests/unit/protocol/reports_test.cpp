// Reports: selectors, key order of every group, value forms and the overflow reply.
#include "protocol_fixture.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>
#include <limits>
#include <string>
#include <vector>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "protocol/reports.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "sim/motion/motion_machine.h"

namespace {

using qtest::ProtocolTest;
using Json = nlohmann::ordered_json;

// The per-station keys of a report, in order, with the groups each belongs to.
struct StationKey {
  const char* format;
  // Words separated by single spaces, looked up by inGroup(). ALL is not listed because
  // expectedKeys() takes every row for it.
  const char* groups;
};
// The order of the rows is the expected order within one station, so moving a row changes what the
// tests demand. The 25 rows give 100 keys for four stations.
const StationKey kStationKeys[] = {
    {"StationID%d", "STN"},
    {"Station%d_MODE", "OP"},
    {"Pressure%d_SETPOINT", "INI OP"},
    {"Flow%d_SETPOINT", "INI STN"},
    {"FluidTemperature%d_SETPOINT", "INI STN"},
    {"P%d_SETPOINT", "INI STN"},
    {"I%d_SETPOINT", "SYS"},
    {"PID_TRIM_LO%d_SETPOINT", "INI STN"},
    {"PID_TRIM_HI%d_SETPOINT", "INI STN"},
    {"Pressure%d_STATE", "OP"},
    {"InputPumpSpeed%d_STATE", "OP"},
    {"OutputPumpSpeed%d_STATE", "OP"},
    {"AUXHeaterTemperature%d_STATE", "OP"},
    {"FluidTemperature%d_STATE", "OP"},
    {"AUXHeater%d_STATE", "OP"},
    {"MainHeaterTemperature%d_STATE", "OP"},
    {"MainHeater%d_STATE", "OP"},
    {"LiftUpSwitch%d_STATE", "PB"},
    {"LiftWipeSwitch%d_STATE", "PB"},
    {"LiftDownSwitch%d_STATE", "PB"},
    {"StepperHomeSwitch%d_STATE", "PB"},
    {"StepperLimitSwitch%d_STATE", "PB"},
    {"bypassValve%d_STATE", "PB"},
    {"LiftPos%d_STATE", "PB"},
    {"TrayPos%d_STATE", "PB"},
};

// These 29 keys appear once, after the keys of the last station, in both the ALL and the SYS
// report.
const char* const kSystemKeys[] = {
    "IP1_SETUP",
    "IP2_SETUP",
    "IP3_SETUP",
    "IP4_SETUP",
    "SoftwareRev",
    "SystemID",
    "AlarmStatus",
    "NumSamples_SETPOINT",
    "PIDdt_SETPOINT",
    "PULLER",
    "REBOOT",
    "MAX_HEATER_TEMP_C",
    "PID_I_MULTIPLIER",
    "CLEAR_MEMORY",
    "OVERHEAT",
    "GUI_Printbar",
    "GUI_NumStations",
    "RTC_SETUP",
    "PurgeSpeed_SETPOINT",
    "FlushSpeed_SETPOINT",
    "PUMP_FLOWRATE",
    "TrayExtend_SETPOINT",
    "TraySpit_SETPOINT",
    "LiftDown_SETPOINT",
    "LiftWipe_SETPOINT",
    "StepperPos1_STATE",
    "StepperPos2_STATE",
    "StepperPos3_STATE",
    "StepperPos4_STATE",
};

// Uses snprintf rather than the firmware's makeKey, so a fault in makeKey cannot slip into the
// expected keys as well.
std::string stationKey(const char* format, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

bool inGroup(const char* groups, const std::string& group) {
  // The spaces added at both ends make this a whole-word search: a group name matches at the
  // start, middle or end of the list, but never as a part of a longer word.
  const std::string g = std::string(" ") + groups + " ";
  return g.find(" " + group + " ") != std::string::npos;
}

// The keys a group selector must return, in report order.
std::vector<std::string> expectedKeys(const std::string& group) {
  std::vector<std::string> keys;
  // Stations form the outer loop, so all keys of station 1 come before the first of station 2,
  // rather than one setting listed for all stations in turn.
  for (int n = 1; n <= 4; ++n) {
    for (const StationKey& k : kStationKeys) {
      if (group == "ALL" || inGroup(k.groups, group)) keys.push_back(stationKey(k.format, n));
    }
  }
  if (group == "ALL" || group == "SYS") {
    for (const char* k : kSystemKeys) keys.push_back(k);
  }
  return keys;
}

TEST_F(ProtocolTest, AllReportsTheHundredAndTwentyNineKeysInOrder) {
  Json r = report(R"({"GET":"ALL"})");
  const std::vector<std::string> keys = keysOf(r);
  // 4 stations times 25 keys plus 29 system keys. The count is asserted, so a short list ends the
  // test before keys[1] and keys[2] are read.
  ASSERT_EQ(keys.size(), 129u);
  EXPECT_EQ(keys, expectedKeys("ALL"));
  EXPECT_EQ(keys.front(), "StationID1");
  EXPECT_EQ(keys[1], "Station1_MODE");
  EXPECT_EQ(keys[2], "Pressure1_SETPOINT");
  EXPECT_EQ(keys.back(), "StepperPos4_STATE");
}

// Each key named alone comes back alone, with the value "ALL" gives it.
TEST_F(ProtocolTest, EveryKeyNamedAloneReportsThatKeyAlone) {
  // Gives each station a pressure and a name of its own, so a lone key answered with another
  // station's value would not match.
  for (int i = 0; i < 4; ++i) {
    Pressure_STATE[i] = 10.4 + i;
    StationID[i] = "stn-" + std::to_string(i + 1);
  }
  const Json all = report(R"({"GET":"ALL"})");
  ASSERT_EQ(all.size(), 129u);
  for (auto it = all.begin(); it != all.end(); ++it) {
    Json alone = Json::object();
    alone[it.key()] = it.value();
    // Compares the whole object, so an extra key in the reply fails as surely as a wrong value. No
    // scan runs between the two reports, which is why their values can be compared.
    EXPECT_EQ(report(R"({"GET":")" + it.key() + "\"}"), alone) << it.key();
  }
}

// The protocol fixture with the stepper drivers fitted, so the report reads axis positions from
// them.
class ReportValuesTest : public ProtocolTest {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which powers the firmware up and runs a scan; the drivers
    // must be in place by then.
    sim::machine().fitMotion(sim::defaultMotionMachineConfig());
    ProtocolTest::SetUp();
  }
  void TearDown() override {
    ProtocolTest::TearDown();
    // Takes the drivers out again, since the machine is reached through a global function and is
    // not owned by this fixture.
    sim::machine().removeMotion();
  }
};

// Every variable behind the report gets a value of its own; each must come back under its own
// key, rounded where the report rounds. Switches and axis positions are read from the machine
// when the report is built, so they are set there.
TEST_F(ReportValuesTest, EveryReportedVariableAppearsUnderItsOwnKey) {
  const char* const modes[] = {"RUN", "FLUSH", "PURGE", "STOP"};
  std::vector<std::pair<std::string, Json>> expected;
  for (int i = 0; i < 4; ++i) {
    const int n = i + 1;
    const double d = i;  // keeps every station's values apart
    // Files the value under the current station's key. It takes the value as the report should
    // show it, so rounded variables are passed here already rounded.
    auto expect = [&](const char* format, Json v) {
      expected.emplace_back(stationKey(format, n), v);
    };
    StationID[i] = "stn-" + std::to_string(n);
    expect("StationID%d", StationID[i]);
    Station_MODE[i] = modes[i];
    expect("Station%d_MODE", modes[i]);
    Pressure_SETPOINT[i] = 1.25 + d;
    expect("Pressure%d_SETPOINT", 1.25 + d);
    Flow_SETPOINT[i] = 10.5 + d;
    expect("Flow%d_SETPOINT", 10.5 + d);
    FluidTemperature_SETPOINT[i] = 20.75 + d;
    expect("FluidTemperature%d_SETPOINT", 20.75 + d);
    P_SETPOINT[i] = 30.25 + d;
    expect("P%d_SETPOINT", 30.25 + d);
    I_SETPOINT[i] = 40.5 + d;
    expect("I%d_SETPOINT", 40.5 + d);
    // The bounds round to whole numbers: -50.6 becomes -51 for station 1 and -53.6 becomes -54 for
    // station 4.
    PID_TRIM_LO_SETPOINT[i] = -50.6 - d;
    expect("PID_TRIM_LO%d_SETPOINT", -51 - i);
    PID_TRIM_HI_SETPOINT[i] = 60.4 + d;
    expect("PID_TRIM_HI%d_SETPOINT", 60 + i);
    // An exact half, to pin the direction: 70.5 gives 71 and 71.5 gives 72. Rounding halves to the
    // even number would give 70 for the first.
    Pressure_STATE[i] = 70.5 + d;
    expect("Pressure%d_STATE", 71 + i);
    InputPumpSpeed_STATE[i] = 80.4 + d;
    expect("InputPumpSpeed%d_STATE", 80 + i);
    OutputPumpSpeed_STATE[i] = 90.6 + d;
    expect("OutputPumpSpeed%d_STATE", 91 + i);
    AUXHeaterTemperature_STATE[i] = 100.2 + d;
    expect("AUXHeaterTemperature%d_STATE", 100 + i);
    FluidTemperature_STATE[i] = 110.7 + d;
    expect("FluidTemperature%d_STATE", 111 + i);
    MainHeaterTemperature_STATE[i] = 120.3 + d;
    expect("MainHeaterTemperature%d_STATE", 120 + i);
    // On/off states: patterns that differ from each other and from station to station.
    auxHeaterSSR[i].state = i % 2;
    expect("AUXHeater%d_STATE", i % 2);
    mainHeaterSSR[i].state = i < 2 ? 1 : 0;
    expect("MainHeater%d_STATE", i < 2 ? 1 : 0);
    bypassValve[i].state = i == 2 ? 1 : 0;
    expect("bypassValve%d_STATE", i == 2 ? 1 : 0);
  }
  IP1_SETUP = 10;
  IP2_SETUP = 11;
  IP3_SETUP = 12;
  IP4_SETUP = 13;
  SystemID = "bar-7";
  std::snprintf(AlarmStatus, sizeof AlarmStatus, "%s", "ALARM-9");
  NumSamples_SETPOINT = 14;
  PIDdt_SETPOINT = 15;
  PULLER = 16;
  REBOOT = 17;
  MAX_HEATER_TEMP_C = 18.25;
  PID_I_MULTIPLIER = 19.5;
  CLEAR_MEMORY = 20;
  OVERHEAT = 21;
  GUI_Printbar = 22;
  GUI_NumStations = 23;
  RTC_SETUP = "2026-01-02 03:04:05";
  PurgeSpeed_SETPOINT = 24.5;
  FlushSpeed_SETPOINT = 25.75;
  PUMP_FLOWRATE = 26.25;
  TrayExtend_SETPOINT = 27;
  TraySpit_SETPOINT = 28;
  LiftDown_SETPOINT = 29;
  LiftWipe_SETPOINT = 30;
  // Repeats the values assigned above, one for each variable. SoftwareRev is absent because this
  // test does not set it; its text is checked in the test of single keys.
  const std::pair<std::string, Json> system[] = {
      {"IP1_SETUP", 10},
      {"IP2_SETUP", 11},
      {"IP3_SETUP", 12},
      {"IP4_SETUP", 13},
      {"SystemID", "bar-7"},
      {"AlarmStatus", "ALARM-9"},
      {"NumSamples_SETPOINT", 14},
      {"PIDdt_SETPOINT", 15},
      {"PULLER", 16},
      {"REBOOT", 17},
      {"MAX_HEATER_TEMP_C", 18.25},
      {"PID_I_MULTIPLIER", 19.5},
      {"CLEAR_MEMORY", 20},
      {"OVERHEAT", 21},
      {"GUI_Printbar", 22},
      {"GUI_NumStations", 23},
      {"RTC_SETUP", "2026-01-02 03:04:05"},
      {"PurgeSpeed_SETPOINT", 24.5},
      {"FlushSpeed_SETPOINT", 25.75},
      {"PUMP_FLOWRATE", 26.25},
      {"TrayExtend_SETPOINT", 27},
      {"TraySpit_SETPOINT", 28},
      {"LiftDown_SETPOINT", 29},
      {"LiftWipe_SETPOINT", 30},
  };
  expected.insert(expected.end(), std::begin(system), std::end(system));

  // Axis a's carriage stands at 1001 * a microsteps: print bar n lifts on axis 2n - 1 and moves
  // its tray on axis 2n; StepperPos1..4 are axes 1..4.
  for (int axis = 1; axis <= 8; ++axis) sim::machine().tic(axis)->setTravel(1001 * axis);
  // For bar 2 the lift is axis 3 at 3003 and the tray axis 4 at 4004, while StepperPos2 is axis 2
  // at 2002. The stepper keys count axes, not print bars, so they repeat positions that also
  // appear under lift and tray keys.
  for (int n = 1; n <= 4; ++n) {
    expected.emplace_back(stationKey("LiftPos%d_STATE", n), 1001 * (2 * n - 1));
    expected.emplace_back(stationKey("TrayPos%d_STATE", n), 1001 * (2 * n));
    expected.emplace_back(stationKey("StepperPos%d_STATE", n), 1001 * n);
  }

  const Json r = report(R"({"GET":"ALL"})");
  for (const auto& [key, value] : expected) {
    // Asserted, not just expected: the report is const, and reading a missing key from a const
    // object of this library is undefined.
    ASSERT_TRUE(r.contains(key)) << key;
    EXPECT_EQ(r[key], value) << key;
  }

  // The twenty switches are on or off: each gets a code of its own, 1 to 20, and five reports
  // show one bit of every code at a time, so any two switches differ in at least one of them.
  const char* const switches[] = {"LiftUpSwitch%d_STATE", "LiftWipeSwitch%d_STATE",
                                  "LiftDownSwitch%d_STATE", "StepperHomeSwitch%d_STATE",
                                  "StepperLimitSwitch%d_STATE"};
  // Listed in the same order as the switch names above. Two stations share a digital module,
  // chosen by 2 + i / 2: station 4 (i = 3) has its wipe switch (s = 1) on module 3, input 8 + 1 =
  // 9.
  const int firstInput[] = {6, 8, 10, 12, 14};  // station i's input: first + i % 2
  // Five bits are enough, as the largest code, 20, is below 32.
  for (int bit = 0; bit < 5; ++bit) {
    SCOPED_TRACE(testing::Message() << "bit " << bit);
    for (int i = 0; i < 4; ++i) {
      for (int s = 0; s < 5; ++s) {
        // Station 2 (i = 1) with its down switch (s = 2) gets 1 + 5 + 2 = 8, binary 01000, so it
        // is on only in the round for bit 3. Starting at 1 rather than 0 means that each switch is
        // on at least once.
        const int code = 1 + 5 * i + s;
        sim::machine().chain().digital(2 + i / 2)->setInputLevel(firstInput[s] + i % 2,
                                                                 (code >> bit) & 1);
      }
    }
    const Json states = report(R"({"GET":"PB_STATES"})");
    for (int i = 0; i < 4; ++i) {
      for (int s = 0; s < 5; ++s) {
        const std::string key = stationKey(switches[s], i + 1);
        ASSERT_TRUE(states.contains(key)) << key;
        EXPECT_EQ(states[key], ((1 + 5 * i + s) >> bit) & 1) << key;
      }
    }
  }
}

TEST_F(ProtocolTest, EveryGroupReportsItsKeysInOrder) {
  // Each pair is the selector sent to the controller and the short group word used in
  // kStationKeys.
  const std::pair<const char*, const char*> groups[] = {{"OP_SETTINGS", "OP"},
                                                        {"STN_SETTINGS", "STN"},
                                                        {"INI_SETTINGS", "INI"},
                                                        {"SYS_SETTINGS", "SYS"},
                                                        {"PB_STATES", "PB"}};
  for (const auto& g : groups) {
    Json r = report(std::string(R"({"GET":")") + g.first + "\"}");
    EXPECT_EQ(keysOf(r), expectedKeys(g.second)) << g.first;
  }
  // Spot checks against the plain lists.
  EXPECT_EQ(keysOf(report(R"({"GET":"OP_SETTINGS"})")).size(), 40u);
  std::vector<std::string> sys = keysOf(report(R"({"GET":"SYS_SETTINGS"})"));
  // 4 station keys plus 29 system keys. Asserted because the next check takes an iterator five
  // places into the list.
  ASSERT_EQ(sys.size(), 33u);
  EXPECT_EQ(std::vector<std::string>(sys.begin(), sys.begin() + 5),
            (std::vector<std::string>{"I1_SETPOINT", "I2_SETPOINT", "I3_SETPOINT", "I4_SETPOINT",
                                      "IP1_SETUP"}));
}

TEST_F(ProtocolTest, SelectorNamingOneKeyReportsThatKeyAlone) {
  Pressure_STATE[1] = 7.2;
  EXPECT_EQ(report(R"({"GET":"Pressure2_STATE"})"), Json::parse(R"({"Pressure2_STATE":7})"));
  EXPECT_EQ(report(R"({"GET":"SystemID"})"), Json::parse(R"({"SystemID":""})"));
  EXPECT_EQ(report(R"({"GET":"SoftwareRev"})"),
            Json::parse(R"({"SoftwareRev":"KOTH_HTTP_SO_R0.0.4"})"));
  EXPECT_EQ(report(R"({"GET":"AlarmStatus"})"), Json::parse(R"({"AlarmStatus":""})"));
}

TEST_F(ProtocolTest, SelectorThatSelectsNothingGivesNull) {
  for (const char* line :
       {R"({"GET":"pressure2_STATE"})", R"({"GET":1})", R"({"GET":null})", R"({"GET":"all"})",
        R"({"GET":""})", R"({"GET":"Pressure5_STATE"})", R"({"GET":"Pressure0_STATE"})",
        R"({"GET":"Pressure02_STATE"})", R"({"GET":"Pressure_STATE"})", R"({"GET":"Pressure2"})",
        R"({"GET":"Pressure2_STATES"})", R"({"GET":"Pressure2_STATE\u0000"})",
        R"({"GET":"SoftwareRev\u0000"})", R"({"GET":"StationID"})", R"({"GET":"ALL_"})",
        R"({"GET":"StepperPos5_STATE"})"}) {
    EXPECT_EQ(dispatch(line), "null\n") << line;
  }
}

// Values that are not finite give 999, while finite ones beyond the 32-bit range stop at its
// nearer end, so 1e12 gives 2147483647. The last case rounds up exactly onto that limit and must
// not be taken for an overflow.
TEST_F(ProtocolTest, RoundedStatesRoundHalfAwayFromZeroAndSaturate) {
  struct Case {
    double v;
    int32_t expected;
  } cases[] = {
      {2.5, 3},
      {-0.5, -1},
      {-2.5, -3},
      {2.49, 2},
      {0.0, 0},
      {std::nan(""), 999},
      {std::numeric_limits<double>::infinity(), 999},
      {-std::numeric_limits<double>::infinity(), 999},
      {1e12, 2147483647},
      {-1e12, INT32_MIN},
      {2147483647.0, 2147483647},
      {-2147483648.0, INT32_MIN},
      {2147483646.6, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safeRoundedJsonState(c.v), c.expected) << c.v;
    // Runs the same value through a full report as well, so the rounding is checked where it is
    // used and not just in the function itself.
    Pressure_STATE[0] = c.v;
    EXPECT_EQ(report(R"({"GET":"Pressure1_STATE"})")["Pressure1_STATE"], c.expected) << c.v;
  }
  // The optional second argument replaces 999 as the answer for a value that is not finite.
  EXPECT_EQ(safeRoundedJsonState(std::nan(""), -1), -1);
}

TEST_F(ProtocolTest, TrimBoundsAreReportedRoundedButStoredExactly) {
  dispatch(R"({"PID_TRIM_LO1_SETPOINT":-29.6})");
  EXPECT_EQ(report(R"({"GET":"PID_TRIM_LO1_SETPOINT"})")["PID_TRIM_LO1_SETPOINT"], -30);
  // The number has been through the JSON parser, so it may differ slightly from the literal. For
  // the same reason the record is compared with the variable and not with -29.6.
  EXPECT_NEAR(PID_TRIM_LO_SETPOINT[0], -29.6, 1e-5);
  EXPECT_EQ(record("PID_TRIM_LO1_SETPOINT"), bytesOf(PID_TRIM_LO_SETPOINT[0]));
}

// JSON has no way to write NaN. Setpoints that are not rounded become null, whereas the rounded
// states report 999.
TEST_F(ProtocolTest, UnroundedDoublesThatAreNotFiniteAreNull) {
  Pressure_SETPOINT[0] = std::nan("");
  EXPECT_EQ(dispatch(R"({"GET":"Pressure1_SETPOINT"})"), "{\"Pressure1_SETPOINT\":null}\n");
}

TEST_F(ProtocolTest, ReportShowsTheSettingsOfTheSameRequest) {
  Json r = report(R"({"GET":"OP_SETTINGS","Pressure1_SETPOINT":2,"Station4_MODE":"FLUSH"})");
  EXPECT_EQ(r["Pressure1_SETPOINT"], 2);
  EXPECT_EQ(r["Station4_MODE"], "FLUSH");
  EXPECT_EQ(r["Station1_MODE"], "STOP");
}

// With neither a known family nor a known command the request goes on to its report, and id and
// cmd must not be echoed in it.
TEST_F(ProtocolTest, ReportCarriesNoRequestMembers) {
  Json r = report(R"({"id":"sprayPump-x","cmd":"go","GET":"Station1_MODE"})");
  EXPECT_EQ(keysOf(r), std::vector<std::string>{"Station1_MODE"});
}

TEST_F(ProtocolTest, ReportThatRunsOutOfMemoryGivesTheOverflowReply) {
  // 400 bytes are enough to parse this short request but not to build 129 keys. A limit as low as
  // the 64 bytes of the parse test could fail earlier, with NoMemory instead. The reply replaces
  // the whole report: no part of the unfinished one may be sent.
  ArduinoJson::memory_cap::setAllocationLimit(400);
  EXPECT_EQ(dispatch(R"({"GET":"ALL"})"),
            "{\"JSON_ERROR\":\"OVERFLOW\",\"JSON_CAPACITY\":65536,\"JSON_USAGE\":0}\n");
}

}  // namespace
