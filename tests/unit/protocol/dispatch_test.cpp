// The dispatcher: parse errors, the envelope, the action families and the order of the stages.
#include "protocol_fixture.h"

#include <string>

#include "core/process_image.h"
#include "protocol/actions.h"

namespace {

using qtest::ProtocolTest;

// The bracket counts sit on either side of the nesting limit: 11 arrays are too deep, and so are
// 10 arrays inside an object, because the object counts as a level of its own. The accepted line
// further down has the object plus 9 arrays, which makes 10, and draws no reply because it holds
// no GET.
TEST_F(ProtocolTest, ParseFailuresAnswerWithTheLibrarysErrorName) {
  struct Case {
    std::string line;
    const char* error;
  } cases[] = {
      {"", "EmptyInput"},
      {"   ", "EmptyInput"},
      {"{\"Pressure1_SETPOINT\":", "IncompleteInput"},
      {"{\"a\":[1,2", "IncompleteInput"},
      {"}", "InvalidInput"},
      {"{Pressure1_SETPOINT 2}", "InvalidInput"},
      {std::string(11, '[') + std::string(11, ']'), "TooDeep"},
      {"{\"a\":" + std::string(10, '[') + std::string(10, ']') + "}", "TooDeep"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dispatch(c.line), std::string("{\"JSON_ERROR\":\"") + c.error + "\"}\n") << c.line;
  }
  // Ten levels are still accepted.
  EXPECT_EQ(dispatch("{\"a\":" + std::string(9, '[') + std::string(9, ']') + "}"), "");
}

// The cap applies to the JSON library as a whole, so it would outlast this test if the fixture's
// TearDown did not lift it. The setpoint still at 0.0 shows that members parsed before memory ran
// out are not applied.
TEST_F(ProtocolTest, ParseFailureForLackOfMemoryIsNoMemory) {
  ArduinoJson::memory_cap::setAllocationLimit(64);
  EXPECT_EQ(dispatch("{\"Pressure1_SETPOINT\":1,\"Pressure2_SETPOINT\":2,\"Pressure3_SETPOINT\":3,"
                     "\"StationID1\":\"a long station name\"}"),
            "{\"JSON_ERROR\":\"NoMemory\"}\n");
  EXPECT_EQ(Pressure_SETPOINT[0], 0.0);
}

// Only the closing brace is missing, so the parser has already seen a complete Pressure1_SETPOINT
// when it fails. Neither the variable nor the store may change: settings are applied only once the
// whole line has parsed.
TEST_F(ProtocolTest, ABadLineChangesNothing) {
  EXPECT_EQ(dispatch("{\"Pressure1_SETPOINT\":2,\"GET\":\"ALL\""),
            "{\"JSON_ERROR\":\"IncompleteInput\"}\n");
  EXPECT_EQ(Pressure_SETPOINT[0], 0.0);
  EXPECT_TRUE(record("Pressure1_SETPOINT").empty());
}

TEST_F(ProtocolTest, NullLineCountsAsEmpty) {
  // Do_JSON is called directly because the fixture's dispatch() takes a std::string, which cannot
  // be built from a null pointer. The port therefore has to be drained by hand first.
  takeSerial();
  Do_JSON(nullptr);
  EXPECT_EQ(takeSerial(), "{\"JSON_ERROR\":\"EmptyInput\"}\n");
}

// The second line shows that a GET inside an array is not searched for; only a top-level object is
// acted on.
TEST_F(ProtocolTest, ValuesThatAreNotObjectsGetNoReply) {
  for (const char* line : {"[1,2,3]", "[{\"GET\":\"ALL\"}]", "42", "\"GET\"", "null", "true"}) {
    EXPECT_EQ(dispatch(line), "") << line;
  }
}

// A member of the wrong type reads as an empty string or 0, not as an error. 2147483648 is one
// above INT32_MAX and gives 0 instead of being clipped, and 2.0 gives 0 because it is written as a
// fraction, even though its value is whole.
TEST_F(ProtocolTest, EnvelopeReadsOnlyStringsAndThirtyTwoBitIntegers) {
  struct Case {
    const char* line;
    const char* id;
    const char* cmd;
    int32_t axis;
    int32_t value;
  } cases[] = {
      {R"({"id":"ids","cmd":"trim","axis":2,"value":-5})", "ids", "trim", 2, -5},
      {R"({"id":5,"cmd":null,"axis":2.5,"value":"3"})", "", "", 0, 0},
      {R"({"axis":true,"value":2147483648})", "", "", 0, 0},
      {R"({"axis":-2147483648,"value":2147483647})", "", "", INT32_MIN, INT32_MAX},
      {R"({"axis":2.0,"value":[1]})", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    JsonDocument doc;
    ASSERT_FALSE(deserializeJson(doc, c.line)) << c.line;
    RequestEnvelope env = readEnvelope(doc);
    EXPECT_EQ(env.id, c.id) << c.line;
    EXPECT_EQ(env.cmd, c.cmd) << c.line;
    EXPECT_EQ(env.axis, c.axis) << c.line;
    EXPECT_EQ(env.value, c.value) << c.line;
  }
}

TEST_F(ProtocolTest, MotionRequestsSetOneSequenceFlagAndEndTheCall) {
  // These start values differ from what the request must leave behind, so the checks prove that
  // spit clears another sequence's flag and puts the step of a sequence it does not start back to
  // STEP_START.
  printStep = STEP_WAIT_LIFT_DOWN;
  wipeCommand = true;
  EXPECT_EQ(dispatch(R"({"id":"motion","cmd":"spit","GET":"ALL","Pressure1_SETPOINT":3})"), "");
  EXPECT_TRUE(spitCommand);
  EXPECT_FALSE(printCommand);
  EXPECT_FALSE(wipeCommand);
  EXPECT_EQ(printStep, STEP_START);
  EXPECT_EQ(Pressure_SETPOINT[0], 0.0);  // no settings after a motion request

  dispatch(R"({"id":"motion","cmd":"print"})");
  EXPECT_FALSE(spitCommand);
  EXPECT_TRUE(printCommand);
  dispatch(R"({"id":"motion","cmd":"wipe"})");
  EXPECT_FALSE(printCommand);
  EXPECT_TRUE(wipeCommand);

  // The steps are moved off STEP_START first; otherwise the reset done by stop could not be seen.
  spitStep = STEP_WAIT_TRAY_SPIT;
  wipeStep = STEP_DONE;
  dispatch(R"({"id":"motion","cmd":"stop"})");
  EXPECT_FALSE(spitCommand || printCommand || wipeCommand);
  EXPECT_EQ(spitStep, STEP_START);
  EXPECT_EQ(wipeStep, STEP_START);
}

TEST_F(ProtocolTest, FamilyNamesAreCaseSensitive) {
  EXPECT_FALSE(report(R"({"id":"Motion","cmd":"spit","GET":"Station1_MODE"})").is_null());
  EXPECT_FALSE(spitCommand);
}

// The centre is pump speed minus flow setpoint, 40 - 30 = 10, and the value 5 is the half width,
// giving 5 to 15. Axis 2 is array index 1 but keeps the number 2 in the record keys.
TEST_F(ProtocolTest, TrimCentresTheWindowOnTheOutletPumpAndStoresBothBounds) {
  OutputPumpSpeed_STATE[1] = 40;
  Flow_SETPOINT[1] = 30;
  EXPECT_EQ(dispatch(R"({"id":"ids","cmd":"trim","axis":2,"value":5})"), "");
  EXPECT_EQ(PID_TRIM_LO_SETPOINT[1], 5.0);
  EXPECT_EQ(PID_TRIM_HI_SETPOINT[1], 15.0);
  EXPECT_EQ(record("PID_TRIM_LO2_SETPOINT"), bytesOf(5.0));
  EXPECT_EQ(record("PID_TRIM_HI2_SETPOINT"), bytesOf(15.0));
  EXPECT_EQ(PID_TRIM_LO_SETPOINT[0], -5.0);  // other stations untouched
}

// The bounds are offsets from the flow setpoint: with a flow of 30, outputs of 0 and 100 lie at 0
// - 30 = -30 and 100 - 30 = 70.
TEST_F(ProtocolTest, ResetTrimOpensTheWindowToTheFullOutputRange) {
  Flow_SETPOINT[0] = 30;
  dispatch(R"({"id":"ids","cmd":"resetTrim","axis":1})");
  EXPECT_EQ(PID_TRIM_LO_SETPOINT[0], -30.0);
  EXPECT_EQ(PID_TRIM_HI_SETPOINT[0], 70.0);
  EXPECT_EQ(record("PID_TRIM_LO1_SETPOINT"), bytesOf(-30.0));
  EXPECT_EQ(record("PID_TRIM_HI1_SETPOINT"), bytesOf(70.0));
}

TEST_F(ProtocolTest, IdsWithAnInvalidStationPrintsAndEndsTheCall) {
  for (const char* axis : {"", ",\"axis\":0", ",\"axis\":5", ",\"axis\":2.0", ",\"axis\":-1"}) {
    const std::string line = std::string(R"({"id":"ids","cmd":"trim")") + axis +
                             R"(,"value":5,"Pressure1_SETPOINT":9,"GET":"ALL"})";
    const std::string out = dispatch(line);
    // The message prints the axis as the envelope read it, so a missing axis and 2.0 both show up
    // as 0, while 5 and -1 appear as sent.
    const std::string n = std::string(axis) == ",\"axis\":5"    ? "5"
                          : std::string(axis) == ",\"axis\":-1" ? "-1"
                                                                : "0";
    EXPECT_EQ(out, "[Do_JSON] Invalid stepper axis: " + n + "\r\n") << line;
  }
  EXPECT_EQ(Pressure_SETPOINT[0], 0.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PID_TRIM_LO_SETPOINT[i], -5.0);
  EXPECT_TRUE(record("PID_TRIM_LO1_SETPOINT").empty());

  // Without a host on the port the line is not written; the call still ends.
  serial_->setOpen(false);
  EXPECT_EQ(dispatch(R"({"id":"ids","cmd":"resetTrim","axis":9,"Pressure1_SETPOINT":9})"), "");
  EXPECT_EQ(Pressure_SETPOINT[0], 0.0);
}

// The axis is checked only for the words that use it: 9 passes here because centre is neither trim
// nor resetTrim.
TEST_F(ProtocolTest, OtherIdsWordsGoOnToSettingsAndReport) {
  auto r = report(R"({"id":"ids","cmd":"centre","axis":9,"Pressure1_SETPOINT":2,)"
                  R"("GET":"Pressure1_SETPOINT"})");
  EXPECT_EQ(r, nlohmann::ordered_json::parse(R"({"Pressure1_SETPOINT":2})"));
}

TEST_F(ProtocolTest, SettingsComeAfterTheActionAndTheReportAfterBoth) {
  Flow_SETPOINT[0] = 30;
  // resetTrim first writes -30 and 70, then the setting in the same line replaces the lower bound
  // with -5. The stored record must follow the later write, or a restart would bring back -30.
  dispatch(R"({"id":"ids","cmd":"resetTrim","axis":1,"PID_TRIM_LO1_SETPOINT":-5})");
  EXPECT_EQ(PID_TRIM_LO_SETPOINT[0], -5.0);
  EXPECT_EQ(PID_TRIM_HI_SETPOINT[0], 70.0);
  EXPECT_EQ(record("PID_TRIM_LO1_SETPOINT"), bytesOf(-5.0));

  // The all-station bound overrides the trim of the same request; the report shows the result.
  OutputPumpSpeed_STATE[0] = 0;
  // GET stands first in this line on purpose: the order of the stages is fixed and does not follow
  // the order of the members.
  auto r = report(R"({"GET":"INI_SETTINGS","id":"ids","cmd":"trim","axis":1,"value":3,)"
                  R"("PID_TRIM_HI":12,"Pressure1_SETPOINT":2})");
  EXPECT_EQ(r["Pressure1_SETPOINT"], 2);
  EXPECT_EQ(r["PID_TRIM_HI1_SETPOINT"], 12);
  EXPECT_EQ(r["PID_TRIM_LO1_SETPOINT"], -33);  // 0 - 30 - 3
}

}  // namespace
