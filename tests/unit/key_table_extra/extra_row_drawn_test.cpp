// The throw-away setting of this build's key table (extra_row.h) is drawn by the random fault
// campaigns and by the power-loss rounds, from the schema generated from the table, without any
// other edit.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>

#include "tools/protocol_doc/protocol_doc.h"
#include "twin/safety/campaign.h"
#include "twin/safety/campaign_keys.h"

namespace {

using nlohmann::json;

// Turns the generated schema into the campaigns' settings, checks the bounds derived for this row,
// then builds one scenario and checks each value it sends for the key.
TEST(ExtraRowDrawn, TheCampaignsDrawItOverItsRange) {
  std::string error;
  const twin::safety::CampaignKeys keys =
      twin::safety::campaignKeysFromSchema(protodoc::schemaText(), &error);
  ASSERT_TRUE(error.empty()) << error;
  // Points into keys.settings, so it stays valid only while keys lives unchanged; null after the
  // loop means the key was not found.
  const twin::safety::DrawnSetting* spare = nullptr;
  for (const auto& s : keys.settings) {
    if (s.key == "Spare_SETPOINT") spare = &s;
  }
  ASSERT_NE(spare, nullptr) << "the campaigns do not draw the new setting";
  // Its row's range (0 to 50 bar); the wide draws as far again beyond either end.
  EXPECT_EQ(spare->lo, 0.0);
  EXPECT_EQ(spare->hi, 50.0);
  EXPECT_EQ(spare->wildLo, -50.0);
  EXPECT_EQ(spare->wildHi, 100.0);
  EXPECT_FALSE(spare->whole);

  int lines = 0, rated = 0;
  const YAML::Node doc = YAML::Load(twin::safety::campaignScenario(3, 2.0, "", false, keys));
  for (const YAML::Node& e : doc["events"]) {
    // An event may carry its command line under either name; events with neither are skipped.
    const YAML::Node line = e["send"] ? e["send"] : e["http"];
    if (!line) continue;
    const json j = json::parse(line.as<std::string>());
    if (!j.contains("Spare_SETPOINT")) continue;
    ++lines;
    const json& v = j["Spare_SETPOINT"];
    // Deliberately malformed draws count as lines but have no number to compare, so they skip the
    // range checks.
    if (!v.is_number()) {
      EXPECT_TRUE(v.is_null() || v == "abc") << v;
      continue;
    }
    EXPECT_GE(v.get<double>(), -50.0);
    EXPECT_LE(v.get<double>(), 100.0);
    // Adds 1 for a value within the row's own range: 20 counts, while 75 passes the wide bounds
    // above but adds nothing.
    rated += v.get<double>() >= 0.0 && v.get<double>() <= 50.0;
  }
  EXPECT_GT(lines, 3) << "two hours of a campaign with about 25 settings to draw from";
  EXPECT_GT(rated, 0);
}

TEST(ExtraRowDrawn, ThePowerLossRoundsWriteItWithinItsRange) {
  // A writable array, because mkstemp replaces the X characters in place with the name it created.
  char path[] = "/tmp/qelo-extra-schema-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner scope closes the stream, so the whole schema is on disk before the script opens
    // it.
    std::ofstream out(path);
    out << protodoc::schemaText();
  }
  const std::string cmd = "python3 " + std::string(QELO_SOURCE_DIR) +
                          "/tools/power_loss.py none 400 --draw-only --schema " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the script to end, so the schema file may be removed only after it.
  const int rc = pclose(p);
  unlink(path);
  ASSERT_EQ(rc, 0) << out;

  int writes = 0;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const json round = json::parse(out.substr(at, end - at));
    // A last line without a newline gives npos: substr then stops at the end of the text, and this
    // ends the loop.
    at = end == std::string::npos ? out.size() : end + 1;
    for (const json& w : round) {
      if (w[0] != "Spare_SETPOINT") continue;
      ++writes;
      const double v = w[1].get<double>();
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 50.0);
      // 12.25 x 4 = 49 passes; 12.3 x 4 = 49.2 does not.
      EXPECT_EQ(v * 4, std::floor(v * 4)) << "quarter steps, exact in the reply text";
    }
  }
  // About six keys a round from about fifty stored ones.
  EXPECT_GT(writes, 10);
}

}  // namespace
