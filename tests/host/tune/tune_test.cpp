// qelo-tune's pieces: the search space inside the controller's ranges, candidates rounded as
// they are sent, the line it writes, the settings in force, the weights and a plan's steps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "commission/tune/tune.h"
#include "protocol/key_table.h"
#include "support/harness.h"

namespace {

using nlohmann::json;

// The key table's row of each searched setting.
const keys::KeyRow& rowOf(const std::string& bound) {
  const char* format = bound == "P"             ? "P%d_SETPOINT"
                       : bound == "I"           ? "I%d_SETPOINT"
                       : bound == "PID_TRIM_LO" ? "PID_TRIM_LO%d_SETPOINT"
                       : bound == "PID_TRIM_HI" ? "PID_TRIM_HI%d_SETPOINT"
                                                : "PIDdt_SETPOINT";
  const keys::KeyRow* row = keys::findKey(format);
  EXPECT_NE(row, nullptr) << format;
  return *row;
}

double valueOf(const tune::Settings& s, size_t k) {
  const double v[] = {s.p, s.i, s.trimLo, s.trimHi, static_cast<double>(s.pidDtMs)};
  return v[k];
}

TEST(TuneSpace, EveryCandidateLiesInsideTheControllersRanges) {
  const std::vector<tune::Bound> bounds = tune::searchBounds(true);
  ASSERT_EQ(bounds.size(), 5u);
  // The corners of the cube, its centre, and points beyond it (clamped).
  for (double x : {-0.5, 0.0, 0.001, 0.5, 0.999, 1.0, 1.5}) {
    const tune::Settings s = tune::fromUnit(std::vector<double>(5, x), tune::Settings(), true);
    for (size_t k = 0; k < bounds.size(); ++k) {
      const keys::KeyRow& row = rowOf(bounds[k].name);
      ASSERT_TRUE(row.hasRange()) << bounds[k].name;
      EXPECT_GE(valueOf(s, k), row.min) << bounds[k].name << " at " << x;
      EXPECT_LE(valueOf(s, k), row.max) << bounds[k].name << " at " << x;
    }
  }
}

TEST(TuneSpace, CandidatesAreRoundedAsSentAndMapBack) {
  for (double x : {0.0, 0.137, 0.5, 0.861, 1.0}) {
    const tune::Settings s = tune::fromUnit({x, 1 - x, x, 1 - x, x}, tune::Settings(), true);
    // Three significant digits for the gains; whole percent and whole ms.
    for (double g : {s.p, s.i}) {
      const double scale = std::pow(10.0, 2 - std::floor(std::log10(g)));
      EXPECT_DOUBLE_EQ(std::round(g * scale) / scale, g) << g;
    }
    EXPECT_EQ(s.trimLo, std::round(s.trimLo));
    EXPECT_EQ(s.trimHi, std::round(s.trimHi));
    // Back to the cube within what the rounding moved.
    const std::vector<double> u = tune::toUnit(s, true);
    const double expect[] = {x, 1 - x, x, 1 - x, x};
    for (size_t k = 0; k < u.size(); ++k) EXPECT_NEAR(u[k], expect[k], 0.01) << k << " at " << x;
    // The same point twice gives the same settings, so a run is never repeated.
    EXPECT_FALSE(s < tune::fromUnit({x, 1 - x, x, 1 - x, x}, tune::Settings(), true));
  }
  // Without the sensor period it stays as the base gives it.
  tune::Settings base;
  base.pidDtMs = 250;
  EXPECT_EQ(tune::fromUnit({0.5, 0.5, 0.5, 0.5}, base, false).pidDtMs, 250);
  EXPECT_EQ(tune::searchBounds(false).size(), 4u);
}

TEST(TuneLine, IsTheStationsOwnKeysInApplyOrder) {
  tune::Settings s;
  s.p = 2.23;
  s.i = 0.000126;
  s.trimLo = -31;
  s.trimHi = 81;
  s.pidDtMs = 50;
  EXPECT_EQ(tune::settingsLine(s, 3, false),
            R"({"P3_SETPOINT":2.23,"I3_SETPOINT":0.000126,"PID_TRIM_LO3_SETPOINT":-31,)"
            R"("PID_TRIM_HI3_SETPOINT":81})");
  const json withDt = json::parse(tune::settingsLine(s, 3, true));
  EXPECT_EQ(withDt["PIDdt_SETPOINT"], 50);
  for (auto it = withDt.begin(); it != withDt.end(); ++it) {
    bool known = keys::findKey(it.key().c_str()) != nullptr;
    for (uint8_t r = 0; r < keys::kKeyCount && !known; ++r) {
      known = keys::kKeys[r].perStation() && it.key() == keys::kKeys[r].keyOf(2);
    }
    EXPECT_TRUE(known) << it.key();
  }
}

TEST(TuneSettingsInForce, FromALineAFileOrARecording) {
  const std::string dir = qtest::makeTempDir("tune");
  tune::Settings s;
  std::string why;
  // Station 2's keys; the all-station key overrides the station's own, as in one request.
  ASSERT_TRUE(tune::readSettingsInForce(
      R"({"P2_SETPOINT":0.4,"I2_SETPOINT":0.01,"I_SETPOINT":0.002,"PID_TRIM_HI2_SETPOINT":9,)"
      R"("P1_SETPOINT":7,"PIDdt_SETPOINT":50})",
      2, &s, &why))
      << why;
  EXPECT_EQ(s.p, 0.4);
  EXPECT_EQ(s.i, 0.002);
  EXPECT_EQ(s.trimLo, -5);  // not given: the power-up value
  EXPECT_EQ(s.trimHi, 9);
  EXPECT_EQ(s.pidDtMs, 50);

  const std::string rec = dir + "/rec.csv";
  std::ofstream(rec) << "# qelo-record 1\n# station: 1\n"
                        "# settings SYS_SETTINGS: {\"I1_SETPOINT\":0.0042,\"PIDdt_SETPOINT\":80}\n"
                        "# settings STN_SETTINGS: {\"P1_SETPOINT\":0.35,"
                        "\"PID_TRIM_LO1_SETPOINT\":-12,\"PID_TRIM_HI1_SETPOINT\":17}\n"
                        "t_s,mode1\n0.000,STOP\n";
  ASSERT_TRUE(tune::readSettingsInForce(rec, 1, &s, &why)) << why;
  EXPECT_EQ(s.p, 0.35);
  EXPECT_EQ(s.i, 0.0042);
  EXPECT_EQ(s.trimLo, -12);
  EXPECT_EQ(s.trimHi, 17);
  EXPECT_EQ(s.pidDtMs, 80);

  const std::string file = dir + "/line.json";
  std::ofstream(file) << R"({"P1_SETPOINT":1.5})"
                      << "\n";
  ASSERT_TRUE(tune::readSettingsInForce(file, 1, &s, &why)) << why;
  EXPECT_EQ(s.p, 1.5);

  for (const std::string& bad :
       {std::string(R"({"P1_SETPOINT":"fast"})"), std::string("{P1"), dir + "/none.json"}) {
    why.clear();
    EXPECT_FALSE(tune::readSettingsInForce(bad, 1, &s, &why)) << bad;
    EXPECT_NE(why.find("--settings-in-force"), std::string::npos) << why;
  }
}

TEST(TuneWeights, NamedWeightsOfZeroOrMore) {
  tune::Weights w;
  std::string why;
  ASSERT_TRUE(tune::parseWeights("settle=2.5,iae=0", &w, &why)) << why;
  EXPECT_EQ(w.iae, 0);
  EXPECT_EQ(w.settle, 2.5);
  EXPECT_EQ(w.overshoot, 10);  // untouched
  for (const char* bad : {"speed=1", "iae", "iae=", "iae=-1", "iae=1x", "iae=nan", "iae=inf"}) {
    tune::Weights v;
    EXPECT_FALSE(tune::parseWeights(bad, &v, &why)) << bad;
  }
}

TEST(TunePlan, StepsOfTheLoopWithTheStationRunning) {
  const std::string dir = qtest::makeTempDir("tune");
  const std::string path = dir + "/plan.yaml";
  std::ofstream(path) << "end: 10min\nevents:\n"
                         "  - at: 0\n    send: {Pressure1_SETPOINT: 20, Flow1_SETPOINT: 30}\n"
                         "  - at: 30s\n    send: {Station1_MODE: RUN}\n"
                         "  - at: 1min\n    send: {FluidTemperature1_SETPOINT: 40}\n"
                         "  - at: 2min\n    send: {Flow1_SETPOINT: 60}\n"
                         "  - at: 8min\n    send: {Station1_MODE: STOP}\n";
  tune::Plan plan;
  std::string why;
  ASSERT_TRUE(tune::loadPlan(path, 3, &plan, &why)) << why;
  // The fluid setpoint is no step of the pressure loop; the stop ends the last window.
  EXPECT_EQ(plan.stepsMs, (std::vector<uint64_t>{0, 30000, 120000, 480000}));
  EXPECT_EQ(plan.stepRuns, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(plan.endMs, 600000u);
  // Rewritten for station 3.
  ASSERT_EQ(plan.lines.size(), 5u);
  EXPECT_EQ(json::parse(plan.lines[1].line), json::parse(R"({"Station3_MODE":"RUN"})"));

  const std::string idle = dir + "/idle.yaml";
  std::ofstream(idle) << "end: 1min\nevents:\n  - at: 0\n    send: {Pressure1_SETPOINT: 20}\n";
  EXPECT_FALSE(tune::loadPlan(idle, 1, &plan, &why));
  EXPECT_NE(why.find("nothing to tune"), std::string::npos) << why;
}

}  // namespace
