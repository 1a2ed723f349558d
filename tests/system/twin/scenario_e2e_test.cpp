// The controller on the simulated machine, driven only through a scenario file (host lines on
// the serial port and faults) and judged from the trend record.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/csv.h"
#include "support/harness.h"
#include "support/subprocess.h"

namespace {

// The trend as columns by name, one value per second of controller time.
struct Trend {
  std::map<std::string, std::vector<std::string>> cols;
  double num(const std::string& c, int second) const { return std::stod(cols.at(c).at(second)); }
  const std::string& text(const std::string& c, int second) const { return cols.at(c).at(second); }
};

Trend readTrend(const std::string& path) {
  Trend t;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> names;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = qtest::splitCsvLine(line);
    if (names.empty()) {
      names = cells;
      continue;
    }
    for (size_t i = 0; i < names.size() && i < cells.size(); ++i)
      t.cols[names[i]].push_back(cells[i]);
  }
  return t;
}

// Plays a scenario on the twin with a store of its own, waiting at most timeoutMs of wall time,
// and reads back its trend; the process stays with the caller for its output.
void playScenario(qtest::Subprocess& p, const std::string& yaml,
                  const std::vector<std::string>& options, int timeoutMs, Trend* trend) {
  const std::string dir = qtest::makeTempDir("e2e");
  const std::string scenario = dir + "/run.yaml";
  std::ofstream(scenario) << yaml;
  // A port of its own: tests run at once, and the default one is shared.
  std::vector<std::string> argv = {QELO_SIM_PATH,      "--scenario", scenario,
                                   "--kv-dir",         dir + "/kv",  "--trend",
                                   dir + "/trend.csv", "--http",     "127.0.0.1:0"};
  argv.insert(argv.end(), options.begin(), options.end());
  ASSERT_TRUE(p.start(argv));
  ASSERT_EQ(p.wait(timeoutMs), 0) << p.err();
  *trend = readTrend(dir + "/trend.csv");
}

TEST(ScenarioEndToEnd, RunFaultsOverheatAndPowerCycle) {
  const std::string yaml = R"(
end: 1100s
events:
  - at: 0
    send: {Pressure1_SETPOINT: 20, Flow1_SETPOINT: 50, FluidTemperature1_SETPOINT: 40}
  - {at: 1s, send: {Station1_MODE: RUN}}
  - {at: 360s, do: module_out, position: 0}
  - {at: 390s, do: module_in, position: 0}
  - {at: 600s, do: overheat, station: 1, heater: aux, state: on}
  - {at: 840s, do: overheat, station: 1, heater: aux, state: off}
  - {at: 900s, send: {OVERHEAT: 0}}
  - {at: 1020s, do: power_cycle, off: 30s}
)";
  qtest::Subprocess p;
  Trend t;
  ASSERT_NO_FATAL_FAILURE(playScenario(p, yaml, {"--serial", "none", "--no-progress"}, 120000, &t));
  ASSERT_GE(t.cols.at("t_s").size(), 1100u);

  // RUN holds the pressure setpoint within +/-5 after 5 minutes.
  for (int s = 300; s < 360; ++s) {
    EXPECT_NEAR(t.num("p1", s), 20.0, 5.0) << s;
    EXPECT_NEAR(t.num("p1_meas", s), t.num("p1", s), 0.5) << s;
  }
  // The fluid reaches its setpoint with both heaters and holds it.
  bool mainUsed = false, auxUsed = false;
  for (int s = 0; s < 360; ++s) {
    mainUsed |= t.num("main1_on", s) > 0;
    auxUsed |= t.num("aux1_on", s) > 0;
  }
  EXPECT_TRUE(mainUsed);
  EXPECT_TRUE(auxUsed);
  for (int s = 400; s < 600; ++s) EXPECT_NEAR(t.num("tf1", s), 40.0, 2.0) << s;

  // Analog module 0 drops out: invalid readings, pumps stopped; back when it returns.
  EXPECT_EQ(t.num("p1_meas", 370), 999.0);
  EXPECT_EQ(t.num("tf1_meas", 370), 999.0);
  EXPECT_EQ(t.num("in1_flow", 370), 0.0);
  EXPECT_EQ(t.num("out1_flow", 370), 0.0);
  EXPECT_LT(t.num("p1_meas", 395), 500.0);
  EXPECT_GT(t.num("in1_flow", 395), 0.0);

  // The overheating aux element latches OVERHEAT and opens the relays until a command clears it.
  int latchedAt = -1;
  for (int s = 600; s < 840 && latchedAt < 0; ++s) {
    if (t.num("overheat", s) == 1) latchedAt = s;
  }
  ASSERT_GE(latchedAt, 0);
  EXPECT_GT(t.num("taux1", latchedAt), 120.0);
  for (int s = latchedAt + 1; s < 900; ++s) {
    EXPECT_EQ(t.num("relay1", s), 0) << s;
    EXPECT_EQ(t.num("aux1_on", s), 0) << s;
  }
  EXPECT_EQ(t.num("overheat", 901), 0);
  EXPECT_EQ(t.num("relay1", 901), 1);

  // After the power cycle: modes back to STOP, stored settings kept, the plant carried over.
  EXPECT_EQ(t.text("mode1", 1019), "RUN");
  EXPECT_EQ(t.text("mode1", 1060), "STOP");
  EXPECT_EQ(t.num("p1_sp", 1060), 20.0);
  EXPECT_EQ(t.num("tf1_sp", 1060), 40.0);
  EXPECT_NEAR(t.num("tf1", 1060), t.num("tf1", 1019), 3.0);
  EXPECT_NEAR(t.num("tf1_meas", 1060), t.num("tf1", 1060), 0.5);
}

// A sensor period the controller cannot run with is refused on the host's line: sensing, the
// heaters' control and the overheat watchdog carry on, where the accepted value used to freeze
// every reading while both heaters stayed on.
TEST(ScenarioEndToEnd, RefusedSensorPeriodKeepsTheStationControlled) {
  const std::string yaml = R"(
end: 2521s
events:
  - at: 0
    send: {Pressure1_SETPOINT: 20, Flow1_SETPOINT: 50, FluidTemperature1_SETPOINT: 45}
  - {at: 1s, send: {Station1_MODE: RUN}}
  - {at: 121s, send: '{"PIDdt_SETPOINT":-1}'}
  - {at: 2520s, send: {GET: PIDdt_SETPOINT}}
)";
  qtest::Subprocess p;
  Trend t;
  ASSERT_NO_FATAL_FAILURE(playScenario(
      p, yaml, {"--serial", "stdio", "--trend-period", "10s", "--no-progress"}, 300000, &t));
  EXPECT_NE(p.out().find("[Do_JSON] PIDdt_SETPOINT refused, not 1 to 5000 ms: -1\r\n"),
            std::string::npos)
      << p.out();
  EXPECT_NE(p.out().find("{\"PIDdt_SETPOINT\":100}\n"), std::string::npos) << p.out();

  ASSERT_GE(t.cols.at("t_s").size(), 253u);
  // Rows every 10 s: once warm the fluid holds 45 °C up to 40 minutes after the refused line,
  // read as it is, with the elements far from the overheat limit.
  for (int row = 40; row <= 252; ++row) {
    EXPECT_NEAR(t.num("tf1", row), 45.0, 2.5) << row;
    EXPECT_NEAR(t.num("tf1_meas", row), t.num("tf1", row), 0.5) << row;
    EXPECT_LT(t.num("tmain1", row), 100.0) << row;
    EXPECT_LT(t.num("taux1", row), 100.0) << row;
    EXPECT_EQ(t.num("overheat", row), 0) << row;
  }
  EXPECT_NEAR(t.num("p1", 252), 20.0, 5.0);
}

}  // namespace
