// The same run twice gives the same serial bytes: on the virtual clock the controller's
// real-time clock starts at a fixed time (the machine's rtc_start, a scenario's over it), and a
// port held open by the scenario answers although standard input has ended.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/subprocess.h"
#include "twin/files/machine_config.h"

namespace {

std::string write(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// The serial transcript of one run of `scenario` on a fresh store, standard input at its end
// from the start.
std::string transcript(const std::string& scenario, const std::vector<std::string>& extra = {}) {
  const std::string kv = qtest::makeTempDir("transcript");
  std::vector<std::string> argv = {QELO_SIM_PATH, "--scenario", scenario, "--serial",
                                   "stdio",       "--kv-dir",   kv,       "--no-progress"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  qtest::Subprocess p;
  EXPECT_TRUE(p.start(argv));
  p.closeStdin();
  EXPECT_EQ(p.wait(60000), 0) << p.err();
  return p.out();
}

// RTC_SETUP as the SYS_SETTINGS reports give it, in order, as seconds since 1970.
std::vector<int64_t> clockReadings(const std::string& out) {
  std::vector<int64_t> found;
  const std::string key = "\"RTC_SETUP\":\"";
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    int64_t s = -1;
    EXPECT_TRUE(twin::parseUtcTime(out.substr(at + key.size(), 19), &s)) << out.substr(at, 40);
    found.push_back(s);
  }
  return found;
}

// The reports of kEvents at 1 s and 62 s, the clock started at `start` (a UTC text) at
// power-up (start-up waits for no host with the port held open): the controller shows its
// clock as read once a second, so each reading lies within the second before the report.
void expectReadings(const std::string& out, const char* start) {
  int64_t s0 = 0;
  ASSERT_TRUE(twin::parseUtcTime(start, &s0));
  const std::vector<int64_t> seen = clockReadings(out);
  ASSERT_EQ(seen.size(), 2u) << out;
  const int64_t at[] = {1, 62};
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_LE(seen[k], s0 + at[k]) << "report at " << at[k] << " s, clock from " << start;
    EXPECT_GE(seen[k], s0 + at[k] - 1) << "report at " << at[k] << " s, clock from " << start;
  }
}

const char* const kEvents = R"(
serial_open: true
end: 65s
events:
  - at: 1s
    send: {GET: SYS_SETTINGS}
  - at: 2s
    send: {Pressure1_SETPOINT: 18, Station1_MODE: RUN}
  - at: 62s
    send: {GET: SYS_SETTINGS}
)";

TEST(QeloSimTranscript, TwoRunsOfAScenarioGiveTheSameSerialBytes) {
  const std::string dir = qtest::makeTempDir("transcript");
  const std::string scenario = write(dir, "run.yaml", kEvents);
  const std::string first = transcript(scenario);
  const std::string second = transcript(scenario);
  EXPECT_EQ(first, second);
  // The port stays open with standard input at its end: both reports came, and the clock
  // started at the default machine's time.
  expectReadings(first, "2026-01-01 00:00:00");
}

TEST(QeloSimTranscript, TheClocksStartComesFromTheScenarioOverTheMachineFile) {
  const std::string dir = qtest::makeTempDir("transcript");
  const std::string machine = write(dir, "machine.yaml", "rtc_start: \"2027-03-04 05:06:07\"\n");
  const std::string plain = write(dir, "plain.yaml", kEvents);
  expectReadings(transcript(plain, {"--machine", machine}), "2027-03-04 05:06:07");
  const std::string own =
      write(dir, "own.yaml", std::string("rtc_start: \"2030-12-31 23:59:30\"\n") + kEvents);
  expectReadings(transcript(own, {"--machine", machine}), "2030-12-31 23:59:30");
  const std::string section =
      write(dir, "section.yaml",
            std::string("machine: {rtc_start: \"2029-07-01 00:00:00\"}\n") + kEvents);
  expectReadings(transcript(section, {"--machine", machine}), "2029-07-01 00:00:00");
}

// The real clock keeps the host's time.
TEST(QeloSimTranscript, OnTheRealClockTheClockStartsAtTheHostsTime) {
  const std::string kv = qtest::makeTempDir("transcript");
  qtest::Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--clock", "real", "--kv-dir", kv, "--no-progress"}));
  ASSERT_TRUE(p.waitForError("controller starting", 10000)) << p.err();
  const std::time_t before = std::time(nullptr);
  p.write("{\"GET\":\"SYS_SETTINGS\"}\n");
  ASSERT_TRUE(p.waitForOutput("\"RTC_SETUP\":\"", 10000)) << p.err();
  ASSERT_TRUE(p.waitForOutput("StepperPos4_STATE", 10000)) << p.out();
  const std::time_t after = std::time(nullptr);
  p.stop(10000);
  const std::vector<int64_t> seen = clockReadings(p.out());
  ASSERT_EQ(seen.size(), 1u) << p.out();
  // Read once a second, in whole seconds: two seconds of slack before.
  EXPECT_GE(seen[0], static_cast<int64_t>(before) - 2);
  EXPECT_LE(seen[0], static_cast<int64_t>(after) + 1);
}

}  // namespace
