// Adding a setting is its global and one row of the key table: a build with a throw-away row
// (extra_row.h) accepts it, stores it, reports it, documents it and describes it in the schema.
#include "unit/key_table/round_trip.h"

#include <string>

#include "tools/protocol_doc/protocol_doc.h"

// The throw-away setting's global.
double Spare_SETPOINT = 12.5;

namespace {

using qtest::KeyTableRoundTrip;

const keys::KeyRow& spareRow() {
  const keys::KeyRow* row = keys::findKey("Spare_SETPOINT");
  EXPECT_NE(row, nullptr) << "the extra row is not in this build's table";
  return row ? *row : keys::kKeys[0];
}

TEST_F(KeyTableRoundTrip, ThrowAwayRowIsAcceptedStoredAndReported) {
  ASSERT_NE(keys::findKey("Spare_SETPOINT"), nullptr);
  roundTrip(spareRow());

  // Last of the system group, and in the whole report.
  EXPECT_EQ(nlohmann::json::parse(dispatch({{"Spare_SETPOINT", 7.25}, {"GET", "Spare_SETPOINT"}})),
            (nlohmann::json{{"Spare_SETPOINT", 7.25}}));
  const auto sys = nlohmann::ordered_json::parse(dispatch({{"GET", "SYS_SETTINGS"}}));
  ASSERT_TRUE(sys.is_object());
  EXPECT_EQ((--sys.end()).key(), "Spare_SETPOINT");
  EXPECT_EQ(sys["Spare_SETPOINT"], 7.25);
  const auto all = nlohmann::ordered_json::parse(dispatch({{"GET", "ALL"}}));
  EXPECT_EQ(all.size(), 130u) << "the 129 keys and the new one";
  EXPECT_EQ(all["Spare_SETPOINT"], 7.25);
}

TEST(KeyTableExtraRow, IsDocumentedAndInTheSchema) {
  const std::string md = protodoc::markdown();
  EXPECT_NE(
      md.find("| 36 | `Spare_SETPOINT` | number | bar | 0 to 50 | 12.5 | yes | SYS_SETTINGS |"),
      std::string::npos)
      << md;
  EXPECT_NE(md.find("`StepperPos4_STATE`, `Spare_SETPOINT` - "), std::string::npos)
      << "the system group lists it last";

  const nlohmann::ordered_json schema = protodoc::schema();
  const auto& p = schema["$defs"]["command"]["properties"]["Spare_SETPOINT"];
  EXPECT_EQ(p["type"], "number");
  EXPECT_EQ(p["minimum"], 0.0);
  EXPECT_EQ(p["maximum"], 50.0);
  EXPECT_EQ(p["x-unit"], "bar");
  EXPECT_EQ(p["x-stored"], true);
  EXPECT_EQ(p["default"], 12.5);
  // Its reported value, which every group that carries it refers to.
  EXPECT_EQ(schema["$defs"]["value"]["Spare_SETPOINT"]["type"],
            nlohmann::ordered_json({"number", "null"}));
  EXPECT_EQ(schema["$defs"]["value"]["Spare_SETPOINT"]["x-unit"], "bar");
  for (const char* group : {"SYS_SETTINGS", "ALL"}) {
    const auto& report = schema["$defs"]["report"][group];
    EXPECT_EQ(report["properties"]["Spare_SETPOINT"]["$ref"], "#/$defs/value/Spare_SETPOINT")
        << group;
    EXPECT_EQ(report["required"].back(), "Spare_SETPOINT") << group;
  }
  EXPECT_EQ(schema["$defs"]["keyReply"]["properties"]["Spare_SETPOINT"]["$ref"],
            "#/$defs/value/Spare_SETPOINT");
  // The OpenAPI document carries it too, in its components.
  const nlohmann::ordered_json api = protodoc::openapi();
  EXPECT_EQ(api["components"]["schemas"]["value.Spare_SETPOINT"]["x-unit"], "bar");
  EXPECT_EQ(api["components"]["schemas"]["report.SYS_SETTINGS"]["properties"]["Spare_SETPOINT"],
            nlohmann::ordered_json({{"$ref", "#/components/schemas/value.Spare_SETPOINT"}}));
  EXPECT_FALSE(schema["$defs"]["report"]["OP_SETTINGS"]["properties"].contains("Spare_SETPOINT"));
}

}  // namespace
