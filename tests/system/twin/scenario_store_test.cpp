// A scenario is an experiment: played without --kv-dir it runs on a fresh settings store, so
// what an earlier session stored in ./kvstore does not change its trend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/subprocess.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string write(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// Plays a scenario in `cwd` (the folder a user starts qelo-sim from); extra options after it.
void play(const std::string& cwd, const std::string& scenario, std::vector<std::string> extra,
          std::string* err) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  std::vector<std::string> argv = {QELO_SIM_PATH, "--scenario", scenario,      "--serial",
                                   "none",        "--http",     "127.0.0.1:0", "--no-progress"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  qtest::Subprocess p;
  const bool started = p.start(argv);
  const int rc = started ? p.wait(120000) : -1;
  ASSERT_EQ(chdir(here), 0);
  ASSERT_TRUE(started);
  ASSERT_EQ(rc, 0) << p.err();
  *err = p.err();
}

TEST(ScenarioStore, AnEarlierSessionsSettingsDoNotChangeTheTrend) {
  const std::string dir = qtest::makeTempDir("scenario-store");
  // An earlier session stores a stiff loop and a wide trim window for station 1 in ./kvstore.
  const std::string store = write(dir, "store.yaml", R"(
end: 1s
events:
  - {at: 0, send: '{"P1_SETPOINT":3,"PID_TRIM_LO1_SETPOINT":-40,"PID_TRIM_HI1_SETPOINT":40}'}
)");
  std::string err;
  play(dir, store, {"--kv-dir", "kvstore"}, &err);
  ASSERT_TRUE(std::filesystem::exists(dir + "/kvstore/k.P1_SETPOINT")) << err;
  const std::string stored = readAll(dir + "/kvstore/k.P1_SETPOINT");

  // The first session of the README: station 1 to 20 pu and run, for a minute.
  const std::string run = write(dir, "run.yaml", R"(
end: 60s
events:
  - {at: 0, send: '{"Pressure1_SETPOINT":20,"Flow1_SETPOINT":50}'}
  - {at: 1s, send: '{"Station1_MODE":"RUN"}'}
)");
  play(dir, run, {"--trend", dir + "/default.csv"}, &err);
  const std::string tag = "settings in a fresh store, ";
  const size_t at = err.find(tag);
  ASSERT_NE(at, std::string::npos) << err;
  const std::string freshDir = err.substr(at + tag.size(), err.find(')', at) - at - tag.size());
  EXPECT_FALSE(std::filesystem::exists(freshDir)) << freshDir << " is left behind";
  std::filesystem::create_directory(dir + "/empty");
  play(dir, run, {"--kv-dir", dir + "/empty", "--trend", dir + "/fresh.csv"}, &err);
  play(dir, run, {"--kv-dir", "kvstore", "--trend", dir + "/stored.csv"}, &err);

  const std::string fresh = readAll(dir + "/fresh.csv");
  ASSERT_GT(fresh.size(), 1000u);
  EXPECT_EQ(readAll(dir + "/default.csv"), fresh)
      << "a scenario played without --kv-dir read the settings an earlier session stored";
  // The stored settings do change the run when the store is named: the comparison above shows
  // the fresh store, not a trend that ignores the store.
  EXPECT_NE(readAll(dir + "/stored.csv"), fresh);
  // The earlier session's store is untouched, and the fresh store is gone.
  EXPECT_EQ(readAll(dir + "/kvstore/k.P1_SETPOINT"), stored);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"default.csv", "empty", "fresh.csv", "kvstore",
                                            "run.yaml", "store.yaml", "stored.csv"}));
}

}  // namespace
