// The simulation's results stay as they are: a fixed run's trend record is byte for byte the one
// kept beside this test, whatever is done to make the twin faster.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/harness.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// First differing line, for a message a person can act on.
std::string firstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, la));
    const bool moreB = static_cast<bool>(std::getline(b, lb));
    if (!moreA && !moreB) return "no line differs";
    if (la != lb || moreA != moreB) {
      return "line " + std::to_string(line) + "\n  kept: " + la.substr(0, 200) +
             "\n  now:  " + lb.substr(0, 200);
    }
  }
}

TEST(TrendRecord, FourStationsWithHeatIsByteForByteUnchanged) {
  const std::string dir = qtest::makeTempDir("trend");
  const std::string trend = dir + "/trend.csv";
  const std::string cmd =
      std::string("cd '") + dir + "' && '" + QELO_SIM_PATH + "' --scenario '" + QELO_SOURCE_DIR +
      "/bench/four-stations-hour.yaml' --serial none --kv-dir '" + dir +
      "/kv' --no-progress --run-for 180000 --trend '" + trend + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string want =
      readFile(std::string(QELO_SOURCE_DIR) + "/tests/host/twin/data/four-stations-3min-trend.csv");
  const std::string got = readFile(trend);
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(want == got) << firstDifference(want, got);
}

}  // namespace
