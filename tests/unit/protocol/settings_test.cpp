// Settings keys: the fixed order, the value conversions and the records written at once.
#include "protocol_fixture.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <utility>
#include <string>

#include "core/process_image.h"

namespace {

using qtest::ProtocolTest;
using Json = nlohmann::ordered_json;

// Key numbers count from 1 and the arrays from 0, so `Pressure2` lands in index 1. The empty
// string from `dispatch` stands for "no reply".
TEST_F(ProtocolTest, SettingAPerStationSetpointStoresItAndSendsNoReply) {
  EXPECT_EQ(dispatch(R"({"Pressure2_SETPOINT":1.5})"), "");
  EXPECT_EQ(Pressure_SETPOINT[1], 1.5);
  EXPECT_EQ(record("Pressure2_SETPOINT"), bytesOf(1.5));

  // Unknown station number, wrong case: nothing changes, nothing is stored.
  dispatch(R"({"Pressure5_SETPOINT":1,"pressure1_SETPOINT":1})");
  // Station 1 is the one to look at: a match that ignored case would have put the 1 of
  // `pressure1_SETPOINT` here.
  EXPECT_EQ(Pressure_SETPOINT[0], 0.0);
  EXPECT_TRUE(record("Pressure5_SETPOINT").empty());
  EXPECT_TRUE(record("pressure1_SETPOINT").empty());
}

// Each per-station key sets its own station's variable; names close to a key set nothing.
TEST_F(ProtocolTest, EveryPerStationKeySetsItsOwnStation) {
  // Each row pairs a key format with the first element of its variable's array, so station n is
  // read back as `second[n - 1]`.
  const std::pair<const char*, double*> numbers[] = {
      {"Pressure%d_SETPOINT", Pressure_SETPOINT},
      {"Flow%d_SETPOINT", Flow_SETPOINT},
      {"FluidTemperature%d_SETPOINT", FluidTemperature_SETPOINT},
      {"P%d_SETPOINT", P_SETPOINT},
      {"I%d_SETPOINT", I_SETPOINT},
      {"PID_TRIM_LO%d_SETPOINT", PID_TRIM_LO_SETPOINT},
      {"PID_TRIM_HI%d_SETPOINT", PID_TRIM_HI_SETPOINT}};
  const std::pair<const char*, std::string*> texts[] = {{"Station%d_MODE", Station_MODE},
                                                        {"StationID%d", StationID}};
  // The text is returned as a `std::string`, so it outlives the local buffer. The longest key,
  // `FluidTemperature4_SETPOINT`, has 26 characters and fits the 48 with its terminator;
  // `snprintf` would cut a longer one silently.
  auto keyOf = [](const char* format, int n) {
    char key[48];
    std::snprintf(key, sizeof key, format, n);
    return std::string(key);
  };
  // All keys are sent before anything is read back, so a key that wrote another station's or
  // another row's variable shows up below. The values are distinct for that reason: row f = 2 with
  // station 3 gets 100 * 2 + 3 = 203.
  for (int n = 1; n <= 4; ++n) {
    for (size_t f = 0; f < std::size(numbers); ++f) {
      const std::string key = keyOf(numbers[f].first, n);
      dispatch("{\"" + key + "\":" + std::to_string(100 * f + n) + "}");
    }
    for (const auto& t : texts)
      dispatch("{\"" + keyOf(t.first, n) + "\":\"t" + std::to_string(n) + "\"}");
  }
  for (int n = 1; n <= 4; ++n) {
    for (size_t f = 0; f < std::size(numbers); ++f) {
      const std::string key = keyOf(numbers[f].first, n);
      // `100.0` makes the expected value a double. That matters for `bytesOf` on the next line,
      // since these records hold the bytes of a double and not of an integer.
      EXPECT_EQ(numbers[f].second[n - 1], 100.0 * f + n) << key;
      EXPECT_EQ(record(key), bytesOf(100.0 * f + n)) << key;
    }
    for (const auto& t : texts) EXPECT_EQ(t.second[n - 1], "t" + std::to_string(n)) << t.first;
  }

  // Taken after the loops, so this is the "t1" they left, not the power-up mode.
  const std::string before = Station_MODE[0];
  dispatch(R"({"Pressure0_SETPOINT":9,"Pressure01_SETPOINT":9,"Pressure1_SETPOINTS":9,)"
           R"("Pressure1":9,"Pressure_SETPOINT":9,"Pressure1_SETPOINT\u0000":9,)"
           R"("Station1_MODE ":"PURGE","StationID":"x","StationID1_":"x"})");
  // Pressure is row 0 of the table, so the loops left 100 * 0 + n, which is n itself.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(Pressure_SETPOINT[n - 1], n) << n;
  EXPECT_EQ(Station_MODE[0], before);
  EXPECT_EQ(StationID[0], "t1");
  // The key with the NUL cannot be listed: as a `const char*` it would end at the NUL and name
  // `Pressure1_SETPOINT`, which does have a record by now.
  for (const char* k : {"Pressure0_SETPOINT", "Pressure01_SETPOINT", "Pressure1_SETPOINTS",
                        "Pressure1", "Pressure_SETPOINT", "StationID", "StationID1_"}) {
    EXPECT_TRUE(record(k).empty()) << k;
  }
}

// System settings apply whatever else the request holds: envelope, report and station keys.
TEST_F(ProtocolTest, SystemKeysApplyBesideEveryOtherKind) {
  // "none" is no action family, so the line goes on to its settings and report; a family such as
  // "motion" would end it first. The report already shows `PULLER` as 7 because settings apply
  // before `GET` is answered.
  const Json r = report(R"({"id":"none","cmd":"x","axis":1,"value":2,"Pressure1_SETPOINT":3,)"
                        R"("GET":"PULLER","PULLER":7,"RunALL_MODE":"1","TraySpit_SETPOINT":9})");
  EXPECT_EQ(r, Json::parse(R"({"PULLER":7})"));
  EXPECT_EQ(PULLER, 7);
  EXPECT_EQ(TraySpit_SETPOINT, 9);
  EXPECT_EQ(Pressure_SETPOINT[0], 3.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Station_MODE[i], "RUN") << i;
}

TEST_F(ProtocolTest, RunAllModeRunsOnlyForTheStringOne) {
  // `value` is raw JSON text, so `"\"1\""` is the string "1" and `"1"` the number 1. The string
  // case comes twice to put the stations back in RUN, so that null is seen to stop them.
  struct Case {
    const char* value;
    const char* mode;
  } cases[] = {{"\"1\"", "RUN"}, {"1", "STOP"},    {"\"0\"", "STOP"},
               {"\"1\"", "RUN"}, {"null", "STOP"}, {"\"RUN\"", "STOP"}};
  for (const Case& c : cases) {
    dispatch(std::string("{\"RunALL_MODE\":") + c.value + "}");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Station_MODE[i], c.mode) << c.value;
  }
}

TEST_F(ProtocolTest, PerStationModeOverridesRunAll) {
  // The station's key stands first in the line on purpose. If keys applied in line order,
  // `RunALL_MODE` would come last and turn station 3 back to RUN.
  dispatch(R"({"Station3_MODE":"PURGE","RunALL_MODE":"1"})");
  EXPECT_EQ(Station_MODE[0], "RUN");
  EXPECT_EQ(Station_MODE[1], "RUN");
  EXPECT_EQ(Station_MODE[2], "PURGE");
  EXPECT_EQ(Station_MODE[3], "RUN");
  EXPECT_TRUE(record("Station3_MODE").empty());  // modes are not stored
}

TEST_F(ProtocolTest, ValuesAreConvertedByTheirKind) {
  struct Case {
    const char* line;
    std::function<void()> check;
  };
  // The cases run in turn on the same variables with no reset between them, so each check looks
  // only at what its own line sets.
  const Case cases[] = {
      {R"({"PIDdt_SETPOINT":250.9})",
       [] {
         // The fraction is cut, not rounded: 250.9 becomes 250, stored as a four-byte integer with
         // the low byte first (250 is 0xFA).
         EXPECT_EQ(PIDdt_SETPOINT, 250);
         EXPECT_EQ(record("PIDdt_SETPOINT"), (std::vector<uint8_t>{0xFA, 0, 0, 0}));
       }},
      {R"({"StationID1":null})",
       [] {
         // A key counts even when its value is null. A text key then takes the value's JSON text,
         // the four letters "null", and stores it.
         EXPECT_EQ(StationID[0], "null");
         EXPECT_EQ(record("StationID1"), textRecord("null"));
       }},
      {R"({"RTC_SETUP":5})", [] { EXPECT_EQ(RTC_SETUP, ""); }},
      {R"({"Station1_MODE":5})", [] { EXPECT_EQ(Station_MODE[0], "5"); }},
      {R"({"Station2_MODE":true})", [] { EXPECT_EQ(Station_MODE[1], "true"); }},
      {R"({"StationID2":{"a":[1,"x"]}})", [] { EXPECT_EQ(StationID[1], R"({"a":[1,"x"]})"); }},
      {R"({"Pressure1_SETPOINT":"abc"})",
       [] {
         // Text that spells no number reads as 0. The setpoint was 0 already, so it is the record
         // that proves the key was applied.
         EXPECT_EQ(Pressure_SETPOINT[0], 0.0);
         EXPECT_EQ(record("Pressure1_SETPOINT"), bytesOf(0.0));
       }},
      {R"({"Flow1_SETPOINT":"12.5"})", [] { EXPECT_EQ(Flow_SETPOINT[0], 12.5); }},
      {R"({"P1_SETPOINT":true})", [] { EXPECT_EQ(P_SETPOINT[0], 1.0); }},
      {R"({"P2_SETPOINT":[1]})", [] { EXPECT_EQ(P_SETPOINT[1], 0.0); }},
      {R"({"GUI_Printbar":3000000000})",
       [] {
         // 3000000000 is above the 32-bit maximum of 2147483647 and reads as 0; it does not wrap
         // round to -1294967296.
         EXPECT_EQ(GUI_Printbar, 0);
         EXPECT_EQ(record("GUI_Printbar"), (std::vector<uint8_t>{0, 0, 0, 0}));
       }},
      {R"({"GUI_NumStations":"7"})", [] { EXPECT_EQ(GUI_NumStations, 7); }},
      {R"({"PULLER":-7.9})", [] { EXPECT_EQ(PULLER, -7); }},
      {R"({"TrayExtend_SETPOINT":-12.99})",
       [] {
         // Truncation goes toward zero, so -12.99 gives -12 and not -13. In two's complement that
         // is 0xFFFFFFF4, low byte first.
         EXPECT_EQ(TrayExtend_SETPOINT, -12);
         EXPECT_EQ(record("TrayExtend_SETPOINT"), (std::vector<uint8_t>{0xF4, 0xFF, 0xFF, 0xFF}));
       }},
      {R"({"IP1_SETUP":266})",
       [] {
         // 266 is 0x010A. The value is held and stored whole, not narrowed to one byte, which
         // would leave 10.
         EXPECT_EQ(IP1_SETUP, 266);
         EXPECT_EQ(record("IP1_SETUP"), (std::vector<uint8_t>{0x0A, 0x01, 0, 0}));
       }},
  };
  for (const Case& c : cases) {
    // The checks are lambdas that do not know their input line; the trace adds it to any failure
    // inside them.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(dispatch(c.line), "");
    c.check();
  }
}

// A period outside 1 to 5000 ms would stop every sensor pass and control step for good.
TEST_F(ProtocolTest, SensorPeriodOutsideItsRangeIsRefusedAndKept) {
  // 250 differs from the power-up value of 100, so a refusal that fell back to the default would
  // not pass as "kept".
  dispatch(R"({"PIDdt_SETPOINT":250})");
  const std::vector<uint8_t> kept = bytesOf(int32_t{250});
  // The console echoes the value as text: a string as itself, anything else as its JSON.
  const std::pair<const char*, const char*> refused[] = {{"-1", "-1"},
                                                         {"0", "0"},
                                                         {"0.9", "0.9"},
                                                         {"5001", "5001"},
                                                         {"2147483647", "2147483647"},
                                                         {"3000000000", "3000000000"},
                                                         {"\"abc\"", "abc"},
                                                         {"null", "null"},
                                                         {"[]", "[]"}};
  // The converted number decides: 0.9 truncates to 0, and 3000000000, "abc", null and [] read as
  // 0, all below 1. The message still echoes the value as it was sent.
  for (const auto& r : refused) {
    const std::string line = std::string(R"({"PIDdt_SETPOINT":)") + r.first + "}";
    EXPECT_EQ(dispatch(line), std::string("[Do_JSON] PIDdt_SETPOINT refused, not 1 to 5000 ms: ") +
                                  r.second + "\r\n")
        << line;
    EXPECT_EQ(PIDdt_SETPOINT, 250) << line;
    EXPECT_EQ(record("PIDdt_SETPOINT"), kept) << line;
  }

  // The rest of the request still applies; without a host the refusal is silent.
  serial_->setOpen(false);
  // The refusal drops only its own key: the pressure in the same line is still set. With the port
  // closed the message is not sent at all, so the result is empty.
  EXPECT_EQ(dispatch(R"({"PIDdt_SETPOINT":-1,"Pressure1_SETPOINT":7})"), "");
  EXPECT_EQ(PIDdt_SETPOINT, 250);
  EXPECT_EQ(Pressure_SETPOINT[0], 7.0);

  // Both ends of the range are taken, a fraction truncated as before.
  const std::pair<const char*, int32_t> accepted[] = {
      {"1", 1}, {"5000", 5000}, {"5000.9", 5000}, {"\"42\"", 42}};
  // The limit applies after truncation, so 5000.9 is taken as 5000. The string "42" is read as the
  // number it spells.
  for (const auto& a : accepted) {
    dispatch(std::string(R"({"PIDdt_SETPOINT":)") + a.first + "}");
    EXPECT_EQ(PIDdt_SETPOINT, a.second) << a.first;
    EXPECT_EQ(record("PIDdt_SETPOINT"), bytesOf(a.second)) << a.first;
  }
}

TEST_F(ProtocolTest, FluidSetpointAlsoSetsTheAuxHeaterSetpoint) {
  // One key writes two variables: the aux heater's setpoint follows 3 degrees above the fluid's,
  // 40 giving 43.
  dispatch(R"({"FluidTemperature1_SETPOINT":40})");
  EXPECT_EQ(FluidTemperature_SETPOINT[0], 40.0);
  EXPECT_EQ(AUXHeaterTemperature_SETPOINT[0], 43.0);
  EXPECT_EQ(record("FluidTemperature1_SETPOINT"), bytesOf(40.0));
}

TEST_F(ProtocolTest, AllStationKeysOverrideThePerStationKeys) {
  // The all-station keys apply after the per-station ones, wherever they stand in the line:
  // `I_SETPOINT` comes first here and still replaces the 2 of `I1_SETPOINT`. Their value is stored
  // under each station's own key, which the loop reads back.
  dispatch(R"({"I_SETPOINT":3,"I1_SETPOINT":2,"PID_TRIM_LO2_SETPOINT":-1,"PID_TRIM_LO":-8})");
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(I_SETPOINT[n - 1], 3.0);
    EXPECT_EQ(PID_TRIM_LO_SETPOINT[n - 1], -8.0);
    EXPECT_EQ(record("I" + std::to_string(n) + "_SETPOINT"), bytesOf(3.0));
    EXPECT_EQ(record("PID_TRIM_LO" + std::to_string(n) + "_SETPOINT"), bytesOf(-8.0));
  }
}

TEST_F(ProtocolTest, EveryPersistedKeyIsStoredUnderItsOwnName) {
  // Nearly every key gets a value of its own, so a record written under a neighbour's name is
  // noticed. `REBOOT` and `CLEAR_MEMORY` are sent as 0, which requests neither a restart nor an
  // erase.
  dispatch(R"({"Pressure3_SETPOINT":1,"Flow3_SETPOINT":2,"FluidTemperature3_SETPOINT":3,)"
           R"("P3_SETPOINT":4,"I3_SETPOINT":5,"PID_TRIM_LO3_SETPOINT":6,)"
           R"("PID_TRIM_HI3_SETPOINT":7,"StationID3":"Cyan","PurgeSpeed_SETPOINT":8,)"
           R"("FlushSpeed_SETPOINT":9,"MAX_HEATER_TEMP_C":10,"PIDdt_SETPOINT":11,)"
           R"("PUMP_FLOWRATE":12,"PID_I_MULTIPLIER":13,"GUI_Printbar":14,)"
           R"("GUI_NumStations":15,"IP2_SETUP":16,"IP3_SETUP":17,"IP4_SETUP":18,)"
           R"("SystemID":"Line 1","TraySpit_SETPOINT":19,"LiftDown_SETPOINT":20,)"
           R"("LiftWipe_SETPOINT":21,"PULLER":1,"REBOOT":0,"CLEAR_MEMORY":0,"OVERHEAT":0,)"
           R"("Station3_MODE":"RUN","RTC_SETUP":"2024-01-01 00:00:00"})");
  const std::pair<const char*, double> doubles[] = {
      {"Pressure3_SETPOINT", 1},    {"Flow3_SETPOINT", 2},      {"FluidTemperature3_SETPOINT", 3},
      {"P3_SETPOINT", 4},           {"I3_SETPOINT", 5},         {"PID_TRIM_LO3_SETPOINT", 6},
      {"PID_TRIM_HI3_SETPOINT", 7}, {"PurgeSpeed_SETPOINT", 8}, {"FlushSpeed_SETPOINT", 9},
      {"MAX_HEATER_TEMP_C", 10},    {"PUMP_FLOWRATE", 12},      {"PID_I_MULTIPLIER", 13}};
  for (const auto& d : doubles) EXPECT_EQ(record(d.first), bytesOf(d.second)) << d.first;
  EXPECT_EQ(record("StationID3"), textRecord("Cyan"));
  EXPECT_EQ(record("SystemID"), textRecord("Line 1"));
  EXPECT_EQ(record("PIDdt_SETPOINT"), bytesOf(int32_t{11}));
  EXPECT_EQ(record("GUI_Printbar"), bytesOf(int32_t{14}));
  EXPECT_EQ(record("GUI_NumStations"), bytesOf(int32_t{15}));
  EXPECT_EQ(record("IP2_SETUP"), bytesOf(int32_t{16}));
  EXPECT_EQ(record("IP4_SETUP"), bytesOf(int32_t{18}));
  EXPECT_EQ(record("TraySpit_SETPOINT"), bytesOf(int32_t{19}));
  EXPECT_EQ(record("LiftDown_SETPOINT"), bytesOf(int32_t{20}));
  EXPECT_EQ(record("LiftWipe_SETPOINT"), bytesOf(int32_t{21}));
  // This key is not in the line, so it must keep its value although the other lift positions were
  // set.
  EXPECT_EQ(LiftSpit_SETPOINT, 13500);
  // These take effect without a record. `AUXHeaterTemperature3_SETPOINT` was not sent; it was
  // derived from the fluid setpoint, and only the fluid setpoint is stored.
  for (const char* k : {"PULLER", "REBOOT", "CLEAR_MEMORY", "OVERHEAT", "Station3_MODE",
                        "RTC_SETUP", "AUXHeaterTemperature3_SETPOINT"}) {
    EXPECT_TRUE(record(k).empty()) << k;
  }
}

TEST_F(ProtocolTest, LongNamesAreHeldWholeAndStoredShortened) {
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25 characters
  auto r =
      report(R"({"SystemID":")" + name + R"(","StationID2":")" + name + R"(","GET":"SystemID"})");
  EXPECT_EQ(r["SystemID"], name);
  EXPECT_EQ(StationID[1], name);
  // The report above gives all 25 characters because it reads the variable. The record keeps the
  // first 19, A to S, so that is what a later start would load.
  EXPECT_EQ(record("SystemID"), textRecord(name.substr(0, 19)));
  EXPECT_EQ(record("StationID2"), textRecord(name.substr(0, 19)));
}

TEST_F(ProtocolTest, CommandFlagsAreSetAsGiven) {
  dispatch(R"({"REBOOT":1,"OVERHEAT":1,"CLEAR_MEMORY":0})");
  EXPECT_EQ(REBOOT, 1);
  EXPECT_EQ(OVERHEAT, 1);
  // `OVERHEAT` can be cleared by a command as well as set, which is how the latch is released.
  dispatch(R"({"REBOOT":0,"OVERHEAT":0})");
  EXPECT_EQ(REBOOT, 0);
  EXPECT_EQ(OVERHEAT, 0);
}

TEST_F(ProtocolTest, ClearMemoryErasesTheStoreButNotTheRunningValues) {
  // The command only raises a flag; the erase happens in `scan()`. The record is therefore still
  // there right after `dispatch`, and the setpoint stored by this very line is then erased with
  // the rest.
  dispatch(R"({"Pressure1_SETPOINT":4,"CLEAR_MEMORY":1})");
  EXPECT_EQ(record("Pressure1_SETPOINT"), bytesOf(4.0));
  scan();
  EXPECT_EQ(CLEAR_MEMORY, 0);
  EXPECT_TRUE(record("Pressure1_SETPOINT").empty());
  EXPECT_EQ(Pressure_SETPOINT[0], 4.0);
}

// A fraction just past the 32-bit range converts to 0, as every integer key reads it: no restart,
// no erase, a stored 0. Just inside the range it is truncated as usual.
TEST_F(ProtocolTest, IntegerKeysJustPastTheirRangeReadAsZero) {
  // This record is the witness: if a value below reached `CLEAR_MEMORY` as anything but 0, the
  // scan would erase it.
  dispatch(R"({"Pressure1_SETPOINT":4})");
  // Both are half a unit outside the range. The range is tested before the fraction is cut;
  // cutting first would give 2147483647 or -2147483648, both non-zero and so a restart and an
  // erase.
  for (const char* v : {"2147483647.5", "-2147483648.5"}) {
    SCOPED_TRACE(v);
    REBOOT = 0;
    CLEAR_MEMORY = 0;
    // A non-zero start, so that the 0 expected below is a real change.
    TrayExtend_SETPOINT = 27;
    EXPECT_EQ(dispatch(std::string(R"({"REBOOT":)") + v + R"(,"CLEAR_MEMORY":)" + v +
                       R"(,"TrayExtend_SETPOINT":)" + v + "}"),
              "");
    EXPECT_EQ(REBOOT, 0);
    EXPECT_EQ(CLEAR_MEMORY, 0);
    EXPECT_EQ(TrayExtend_SETPOINT, 0);
    EXPECT_EQ(record("TrayExtend_SETPOINT"), (std::vector<uint8_t>{0, 0, 0, 0}));
    scan();
    EXPECT_EQ(record("Pressure1_SETPOINT"), bytesOf(4.0)) << "the store is not erased";
  }
  dispatch(R"({"TrayExtend_SETPOINT":2147483646.5,"REBOOT":-2147483647.5})");
  EXPECT_EQ(TrayExtend_SETPOINT, 2147483646);
  EXPECT_EQ(REBOOT, -2147483647);
  // The line above left a non-zero value, which counts as a restart request, so it is cleared by
  // hand.
  REBOOT = 0;
}

TEST_F(ProtocolTest, ClockSettingReachesTheClockRoutine) {
  // 2024 is a leap year with 29 days in February, so the 30th rolls over to 1 March. `dispatch`
  // only holds the text; the scan sets the clock and writes the corrected date back.
  dispatch(R"({"RTC_SETUP":"2024-02-30 10:00:00"})");
  scan();
  EXPECT_EQ(RTC_SETUP, "2024-03-01 10:00:00");
  EXPECT_EQ(takeSerial(), "[RTC_SETUP] RTC accepted and set to 2024-03-01 10:00:00\r\n");

  // Unlike the other text keys, this one takes a number as an empty text, not as "5". The scan
  // then rejects it, which is why the message ends with nothing after the colon.
  dispatch(R"({"RTC_SETUP":5})");
  EXPECT_EQ(RTC_SETUP, "");
  scan();
  EXPECT_EQ(takeSerial(), "[RTC_SETUP] Invalid RTC_SETUP rejected: \r\n");
  // After the rejection the variable shows the clock's own time again. Only the ten characters of
  // the date are compared, since the time of day may have moved on.
  EXPECT_EQ(RTC_SETUP.substr(0, 10), "2024-03-01");
}

}  // namespace
