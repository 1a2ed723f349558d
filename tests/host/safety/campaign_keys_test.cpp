// The campaigns draw the controller's settings and modes from its protocol schema (the key table
// and the mode table): every setting is drawn or named with a reason, over the table's range or
// one of the campaigns' narrowings, and a campaign's lines hold nothing else.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "twin/safety/campaign.h"
#include "twin/safety/campaign_keys.h"

namespace {

using nlohmann::json;
using twin::safety::CampaignKeys;
using twin::safety::DrawnSetting;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

json schema() {
  return json::parse(readFile(std::string(QELO_SOURCE_DIR) + "/docs/protocol.schema.json"));
}

const DrawnSetting* drawn(const CampaignKeys& keys, const std::string& key) {
  for (const DrawnSetting& s : keys.settings) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

TEST(CampaignKeys, EverySettingIsDrawnOrNamedWithItsReason) {
  const CampaignKeys& keys = twin::safety::controllerCampaignKeys();
  const json props = schema()["$defs"]["command"]["properties"];
  std::set<std::string> settings;
  for (auto it = props.begin(); it != props.end(); ++it) {
    if (it->contains("x-apply")) settings.insert(it->value("x-station-key", it.key()));
  }
  ASSERT_GT(settings.size(), 20u);
  for (const std::string& k : settings) {
    const bool name = std::count(keys.names.begin(), keys.names.end(), k) == 1;
    const bool mode = k == keys.modeKey || k == keys.allModesKey;
    const bool number = drawn(keys, k) != nullptr;
    const bool left = keys.notDrawn.count(k) == 1;
    EXPECT_EQ(name + mode + number + left, 1) << k;
  }
  // Only these are left out, each for its reason: a new setting without a range would be
  // named here too, with the reason that it has none.
  std::map<std::string, std::string> left = keys.notDrawn;
  const std::set<std::string> expected = {"REBOOT",       "CLEAR_MEMORY",   "OVERHEAT",
                                          "RTC_SETUP",    "PULLER",         "PID_I_MULTIPLIER",
                                          "GUI_Printbar", "GUI_NumStations"};
  std::set<std::string> got;
  for (const auto& l : left) {
    got.insert(l.first);
    EXPECT_FALSE(l.second.empty()) << l.first;
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(keys.names, (std::vector<std::string>{"StationID%d", "SystemID"}));
  EXPECT_EQ(keys.modeKey, "Station%d_MODE");
  EXPECT_EQ(keys.allModesKey, "RunALL_MODE");
}

TEST(CampaignKeys, RangesAreTheTablesOrTheCampaignsNarrowings) {
  const CampaignKeys& keys = twin::safety::controllerCampaignKeys();
  struct Case {
    const char* key;
    double lo, hi;  // rated; the wide draws go as far again beyond either end
    bool whole;
  };
  const Case cases[] = {
      {"Pressure%d_SETPOINT", 0, 135, false},  // the table's
      {"PID_TRIM_LO%d_SETPOINT", -100, 0, false},
      {"I_SETPOINT", 0, 1, false},  // an all-stations key
      {"PIDdt_SETPOINT", 1, 5000, true},
      {"IP3_SETUP", 0, 255, true},
      {"PUMP_FLOWRATE", 50, 200, false},      // no range in the table: the narrowing's
      {"MAX_HEATER_TEMP_C", 40, 100, false},  // narrowed from 0 to 100
      {"LiftDown_SETPOINT", 0, 30000, true},  // every key in steps: within the travel
      {"TraySpit_SETPOINT", 0, 30000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const DrawnSetting* s = drawn(keys, c.key);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->lo, c.lo);
    EXPECT_EQ(s->hi, c.hi);
    EXPECT_EQ(s->wildLo, c.lo - (c.hi - c.lo));
    EXPECT_EQ(s->wildHi, c.hi + (c.hi - c.lo));
    EXPECT_EQ(s->whole, c.whole);
  }
  // Per-station keys once, in their %d form.
  EXPECT_EQ(drawn(keys, "Pressure1_SETPOINT"), nullptr);
}

TEST(CampaignKeys, ModesAreTheTablesWithRunAndStopWeightedAndTwoWrongTexts) {
  const CampaignKeys& keys = twin::safety::controllerCampaignKeys();
  EXPECT_EQ(keys.modes,
            (std::vector<std::string>{"RUN", "RUN", "RUN", "RUN", "STOP", "STOP", "PURGE", "FLUSH",
                                      "DRAIN", "I", "O", "V", "MHTR", "AHTR", "run", "HALT"}));
}

TEST(CampaignKeys, AnAllStationsKeyAndItsPerStationKeysShareAFamily) {
  const CampaignKeys& keys = twin::safety::controllerCampaignKeys();
  const std::map<std::string, std::string> expected = {
      {"I_SETPOINT", "I_SETPOINT"},
      {"I1_SETPOINT", "I_SETPOINT"},
      {"I4_SETPOINT", "I_SETPOINT"},
      {"PID_TRIM_HI", "PID_TRIM_HI"},
      {"PID_TRIM_HI2_SETPOINT", "PID_TRIM_HI"},
      {"PID_TRIM_LO3_SETPOINT", "PID_TRIM_LO"},
      {"Station2_MODE", "RunALL_MODE"},
  };
  for (const auto& e : expected) {
    ASSERT_EQ(keys.family.count(e.first), 1u) << e.first;
    EXPECT_EQ(keys.family.at(e.first), e.second) << e.first;
  }
  EXPECT_EQ(keys.family.count("Pressure1_SETPOINT"), 0u);
  EXPECT_EQ(keys.family.count("P1_SETPOINT"), 0u);
}

TEST(CampaignKeys, ATextThatIsNotTheSchemaIsRefusedWithItsReason) {
  const json noModes = {
      {"$defs",
       {{"command",
         {{"properties",
           {{"Pressure1_SETPOINT",
             {{"type", "number"}, {"minimum", 0}, {"maximum", 1}, {"x-apply", 3}}}}}}}}}};
  const std::string cases[] = {"",
                               "not json",
                               "[]",
                               R"({"$defs":{}})",
                               R"({"$defs":{"command":{"properties":[]}}})",
                               noModes.dump()};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::string error;
    const CampaignKeys keys = twin::safety::campaignKeysFromSchema(text, &error);
    EXPECT_TRUE(keys.settings.empty());
    EXPECT_TRUE(keys.modes.empty());
    EXPECT_FALSE(error.empty());
  }
}

// Two hours of a campaign: each settings line's keys are the table's, each value within the
// wide range (or one of the two wrong values), each mode one of the drawn texts; every setting
// comes up.
TEST(CampaignKeys, ACampaignDrawsEverySettingWithinItsRangesAndNothingElse) {
  const CampaignKeys& keys = twin::safety::controllerCampaignKeys();
  // Each station's key of a %d form.
  auto station = [](const std::string& format, int n) {
    std::string k = format;
    const size_t at = k.find("%d");
    if (at != std::string::npos) k.replace(at, 2, std::to_string(n));
    return k;
  };
  std::map<std::string, const DrawnSetting*> byKey;
  std::set<std::string> modeKeys;
  for (int n = 1; n <= 4; ++n) {
    for (const DrawnSetting& s : keys.settings) byKey[station(s.key, n)] = &s;
    modeKeys.insert(station(keys.modeKey, n));
  }
  std::set<std::string> others = {keys.allModesKey, "id",           "cmd",   "axis", "value", "GET",
                                  "OVERHEAT",       "CLEAR_MEMORY", "REBOOT"};
  for (int n = 1; n <= 4; ++n) {
    for (const std::string& name : keys.names) others.insert(station(name, n));
  }
  std::set<std::string> seen;
  const YAML::Node doc = YAML::Load(twin::safety::campaignScenario(5, 2.0, "", false));
  for (const YAML::Node& e : doc["events"]) {
    const YAML::Node line = e["send"] ? e["send"] : e["http"];
    if (!line) continue;
    const json j = json::parse(line.as<std::string>());
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string k = it.key();
      if (modeKeys.count(k)) {
        EXPECT_NE(std::find(keys.modes.begin(), keys.modes.end(), it->get<std::string>()),
                  keys.modes.end())
            << *it;
        continue;
      }
      if (!byKey.count(k)) {
        // Otherwise only a name, the all-stations mode key, an action's or a report's fields,
        // or one of the flags drawn as events of their own.
        EXPECT_EQ(others.count(k), 1u) << k;
        continue;
      }
      const DrawnSetting* s = byKey[k];
      seen.insert(s->key);
      if (it->is_number()) {
        EXPECT_GE(it->get<double>(), s->wildLo) << k;
        EXPECT_LE(it->get<double>(), s->wildHi) << k;
        EXPECT_TRUE(!s->whole || it->is_number_integer()) << k << " " << *it;
      } else {
        EXPECT_TRUE(it->is_null() || *it == "abc") << k << " " << *it;
      }
    }
  }
  for (const DrawnSetting& s : keys.settings) EXPECT_EQ(seen.count(s.key), 1u) << s.key;
}

}  // namespace
