// qelo-sim driven through its files and its control endpoint, as a person runs it.
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/csv.h"
#include "support/harness.h"
#include "support/http_support.h"
#include "support/subprocess.h"

namespace {

std::string write(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

std::vector<std::vector<std::string>> readCsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    rows.push_back(qtest::splitCsvLine(line));
  }
  return rows;
}

int col(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

TEST(QeloSimScenario, PlaysFaultsRecordsTheTrendAndDrawsIt) {
  const std::string dir = qtest::makeTempDir("scenario");
  const std::string machine =
      write(dir, "machine.yaml", "stations:\n  1: {fluid: {supply_ml: 2000}}\n");
  const std::string scenario = write(dir, "run.yaml", R"(
end: 60s
events:
  - {at: 2s, do: set, station: 1, pressure_pu: 100, fluid_c: 50}
  - {at: 10s, do: module_out, position: 0}
  - {at: 20s, do: module_in, position: 0}
  - {at: 30s, do: power_cycle, off: 5s}
)");
  qtest::Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH,
                       "--scenario",
                       scenario,
                       "--machine",
                       machine,
                       "--serial",
                       "none",
                       "--http",
                       "127.0.0.1:0",
                       "--kv-dir",
                       dir + "/kv",
                       "--trend",
                       dir + "/trend.csv",
                       "--trend-period",
                       "1s",
                       "--plot",
                       dir + "/trend.png",
                       "--plot-stations",
                       "1,2",
                       "--no-progress"}));
  ASSERT_EQ(p.wait(120000), 0) << p.err();
  for (const char* text :
       {"2.000 s: {\"do\":\"set\"", "30.000 s: {\"do\":\"power_cycle\"", "for 5000 ms",
        "controller time 60.000 s", "wall time", "ratio", "scan time mean", "plot written to"}) {
    EXPECT_NE(p.err().find(text), std::string::npos) << text << "\n" << p.err();
  }

  const auto rows = readCsv(dir + "/trend.csv");
  ASSERT_GE(rows.size(), 60u);
  const auto& h = rows[0];
  const int t = col(h, "t_s"), p1 = col(h, "p1"), tf1 = col(h, "tf1"),
            supply1 = col(h, "supply1_ml"), mode1 = col(h, "mode1"), tfMeas = col(h, "tf1_meas");
  ASSERT_GE(p1, 0);
  ASSERT_GE(mode1, 0);
  EXPECT_EQ(rows[1][t], "0.000");
  EXPECT_EQ(rows[1][supply1], "2000");
  EXPECT_EQ(rows[1][mode1], "STOP");
  // The set pressure falls to the overflow's 28 pu within a second (the air cushion's 0.045 ml/pu
  // at 100 pu against the overflow's 1 pu per ml/s), then bleeds away through the heads with
  // the time constant 40000 pu per ml/s x 0.0467 ml/pu (the cushion's compliance at 28 pu),
  // 1870 s; the fluid cools slowly. A row shows the state as the clock reaches its time,
  // before that time's events.
  EXPECT_EQ(std::stod(rows[3][p1]), 0.0);
  EXPECT_NEAR(std::stod(rows[4][p1]), 28.0, 0.3);
  EXPECT_NEAR(std::stod(rows[40][p1]), 28.0 * std::exp(-36.0 / 1870.0), 0.1);
  EXPECT_GT(std::stod(rows[40][tf1]), 45.0);
  // The controller reads the fluid temperature back, also after the power cycle.
  EXPECT_NEAR(std::stod(rows[25][tfMeas]), std::stod(rows[25][tf1]), 0.5);
  EXPECT_NEAR(std::stod(rows.back()[tfMeas]), std::stod(rows.back()[tf1]), 0.5);

  std::ifstream png(dir + "/trend.png", std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST(QeloSimScenario, BadFilesAreRefusedBeforeAnythingRuns) {
  const std::string dir = qtest::makeTempDir("scenario-bad");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--scenario", write(dir, "a.yaml", "events:\n  - {at: 1s, do: dance}\n")},
       "a.yaml: line 2: unknown action 'dance'"},
      {{"--machine", write(dir, "m.yaml", "station: {fluid: {supply_ml: lots}}\n")},
       "m.yaml: line 1: 'station.fluid.supply_ml' takes a number"},
      {{"--scenario", dir + "/missing.yaml"}, "missing.yaml: No such file or directory"},
      // An expectation on a key no report holds can never be met.
      {{"--scenario",
        write(dir, "b.yaml", "events:\n  - at: 1s\n    expect: {value: Presure1_STATE, max: 5}\n")},
       "b.yaml: line 2: no report holds 'Presure1_STATE'"},
      // A scenario's own machine and clock are checked as a machine file's, on its own lines.
      {{"--scenario",
        write(dir, "c.yaml", "machine:\n  station: {fluid: {relief_pu: high}}\nevents: []\n")},
       "c.yaml: machine: line 2: 'station.fluid.relief_pu' takes a number"},
      {{"--scenario", write(dir, "d.yaml", "rtc_start: \"2026-02-30 00:00:00\"\nevents: []\n")},
       "d.yaml: line 1: 'rtc_start' takes a date and time in UTC"},
      {{"--plot", dir + "/x.png", "--run-for", "10"}, "give --trend too"},
      {{"--trend-period", "0"}, "--trend-period"},
      {{"--plot-stations", "5"}, "--plot-stations"},
      {{"--control-port", "70000"}, "--control-port"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{QELO_SIM_PATH, "--serial", "none", "--kv-dir", dir + "/kv"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    qtest::Subprocess p;
    ASSERT_TRUE(p.start(argv));
    EXPECT_EQ(p.wait(20000), 2) << c.message << "\n" << p.err();
    EXPECT_NE(p.err().find(c.message), std::string::npos) << c.message << "\n" << p.err();
    EXPECT_EQ(p.err().find("controller starting"), std::string::npos) << p.err();
  }
}

// A key the controller does not know is ignored by it: the line still plays, as on the machine,
// and the twin says so when the file loads, naming the file, the line and the key.
TEST(QeloSimScenario, UnknownCommandKeysWarnAtLoadAndStillPlay) {
  const std::string dir = qtest::makeTempDir("scenario-keys");
  const std::string scenario = write(dir, "keys.yaml", R"(end: 2s
events:
  - at: 0
    send: {Presure1_SETPOINT: 20, Flow1_SETPOINT: 40}
  - at: 0
    http: {GET: SystemID, Colour: red}
  - at: 0
    send: {id: stepper, cmd: moveTo, axis: 1, value: 100, RunALL_MODE: '0'}
  - at: 1s
    expect: {value: Flow1_SETPOINT, equals: 40}
)");
  qtest::Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--scenario", scenario, "--serial", "none", "--http",
                       "127.0.0.1:0", "--kv-dir", dir + "/kv", "--no-progress"}));
  EXPECT_EQ(p.wait(30000), 0) << p.err();
  for (const char* text : {"keys.yaml line 3: the send line's key 'Presure1_SETPOINT' is not one",
                           "keys.yaml line 5: the http line's key 'Colour' is not one"}) {
    EXPECT_NE(p.err().find(text), std::string::npos) << text << "\n" << p.err();
  }
  for (const char* known : {"'Flow1_SETPOINT'", "'GET'", "'id'", "'RunALL_MODE'"}) {
    EXPECT_EQ(p.err().find(known), std::string::npos) << known << "\n" << p.err();
  }
  EXPECT_NE(p.err().find("PASS line 9"), std::string::npos) << p.err();
}

TEST(QeloSimScenario, AnEventThatCannotBeCarriedOutFailsTheRun) {
  const std::string dir = qtest::makeTempDir("scenario-fail");
  const std::string scenario =
      write(dir, "run.yaml", "events:\n  - {at: 1s, do: module_out, position: 4}\n");
  qtest::Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--scenario", scenario, "--serial", "none", "--http",
                       "127.0.0.1:0", "--kv-dir", dir + "/kv", "--no-progress"}));
  EXPECT_EQ(p.wait(30000), 1) << p.err();
  EXPECT_NE(p.err().find("scenario line 2: no module is fitted at position 4"), std::string::npos)
      << p.err();
}

// A power cycle moves the clock between two scans by its off time and the controller's start-up
// (with no serial port open, start-up waits a second for one). The events due by the time the
// controller is up again run before its first scan, as a live session's line read by that scan
// would; before, a scan ran first, and a check due then at the run's end was never measured. A
// check reads and changes nothing, so it leaves the run's scans as they were.
TEST(QeloSimScenario, EventsAtThePowerOnInstantRunBeforeItsFirstScan) {
  const std::string dir = qtest::makeTempDir("scenario-power-on");
  const std::string base = "end: 4s\nevents:\n  - {at: 1s, do: power_cycle, off: 2s}\n";
  auto scans = [&](const std::string& name, const std::string& text) {
    qtest::Subprocess p;
    EXPECT_TRUE(
        p.start({QELO_SIM_PATH, "--scenario", write(dir, name, text), "--serial", "none", "--http",
                 "127.0.0.1:0", "--kv-dir", dir + "/kv-" + name, "--no-progress"}));
    EXPECT_EQ(p.wait(60000), 0) << p.err();
    const auto at = p.err().find(" scans\n");
    const auto from = p.err().rfind(' ', at - 1);
    return at == std::string::npos ? std::string("none") : p.err().substr(from + 1, at - from - 1);
  };
  const std::string plain = scans("plain.yaml", base);
  ASSERT_NE(plain, "none");
  EXPECT_EQ(
      scans("checked.yaml", base + "  - {at: 3s, expect: {value: Station1_MODE, equals: STOP}}\n"),
      plain);
}

std::string http(int port, const std::string& method, const std::string& path,
                 const std::string& body = "") {
  return qtest::httpBody(qtest::httpRequest(static_cast<uint16_t>(port), method, path, body));
}

TEST(QeloSimControl, ReadsTheTruePlantInjectsFaultsAndPowerCycles) {
  const std::string dir = qtest::makeTempDir("control");
  qtest::Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--clock", "virtual", "--speed", "5", "--serial", "none",
                       "--kv-dir", dir + "/kv", "--control-port", "0", "--no-progress"}));
  ASSERT_TRUE(p.waitForError("control endpoint on http://127.0.0.1:", 10000)) << p.err();
  const auto at = p.err().find("127.0.0.1:") + 10;
  const int port = std::stoi(p.err().substr(at));

  auto state = nlohmann::json::parse(http(port, "GET", "/state"), nullptr, false);
  ASSERT_TRUE(state.is_object()) << p.err();
  ASSERT_EQ(state["stations"].size(), 4u);
  EXPECT_EQ(state["stations"][0]["fluid_c"], 20.0);
  EXPECT_EQ(state["modules"][0]["present"], true);
  EXPECT_EQ(state["restarts"], 0);

  auto ok =
      nlohmann::json::parse(http(port, "POST", "/action", R"({"do":"module_out","position":1})"));
  EXPECT_EQ(ok["ok"], true);
  auto bad = nlohmann::json::parse(http(port, "POST", "/action", R"({"do":"module_out"})"));
  EXPECT_TRUE(bad.contains("error"));
  EXPECT_EQ(nlohmann::json::parse(http(port, "POST", "/power-cycle", R"({"off":500})"))["ok"],
            true);

  state = nlohmann::json::parse(http(port, "GET", "/state"));
  EXPECT_EQ(state["modules"][1]["present"], false);
  EXPECT_EQ(state["restarts"], 1);
  EXPECT_GT(state["scan_time"]["mean_ms"].get<double>(), 1.0);
  EXPECT_TRUE(p.waitForError("power off at", 5000)) << p.err();
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(10000), 0) << p.err();
}

}  // namespace
