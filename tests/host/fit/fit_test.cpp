// qelo-fit's pieces: the pump drive of a commanded speed, the replay of a recording (gaps,
// restarts, bad cells), a fit of a circuit simulated directly from the plant's equations, and
// the program's answers to bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commission/fit/fit.h"
#include "commission/fit/replay.h"
#include "commission/lib/recording.h"
#include "sim/plant/fluid.h"
#include "support/harness.h"
#include "support/subprocess.h"

namespace {

using commission::fit::Replay;
using commission::fit::ReplayOptions;

// One row of a made-up recording for station 1; the other stations stand still.
struct Row {
  double t = 0;
  std::string mode = "STOP";
  double p = 0, in = 0, out = 0, tf = 20, taux = 20, tmain = 20;
  int aux = 0, main = 0;
  bool gap = false;
  std::string cellOverride;  // replaces the inlet speed's cell when set
};

const char kSys[] = R"({"PUMP_FLOWRATE":100,"NumSamples_SETPOINT":1,"PIDdt_SETPOINT":100})";

// A recording in the file format, without the column `drop` (when given) and with `sys` as the
// header's SYS_SETTINGS reply.
std::string recordingText(const std::vector<Row>& rows, const std::string& sys = kSys,
                          const std::string& drop = "", const std::string& events = "") {
  std::ostringstream o;
  o << "# qelo-record 1\n# controller: http://127.0.0.1:1\n# clock: hold\n# plan: test.yaml\n"
       "# station: 1\n# started: 2027-01-03 17:00:00 UTC\n# identity: {}\n"
       "# settings SYS_SETTINGS: "
    << sys << "\n# settings STN_SETTINGS: {}\n# settings INI_SETTINGS: {}\n";
  std::vector<std::string> names;
  for (const auto& c : commission::recordingColumns()) {
    if (c.name != drop) names.push_back(c.name);
  }
  for (size_t i = 0; i < names.size(); ++i) o << (i ? "," : "") << names[i];
  o << "\n";
  for (const Row& r : rows) {
    if (!events.empty() && r.t == 50) o << events;
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", r.t);
    o << t;
    for (size_t i = 1; i < names.size(); ++i) {
      const std::string& n = names[i];
      std::string cell;
      if (!r.gap) {
        auto num = [](double v) {
          std::ostringstream s;
          s << v;
          return s.str();
        };
        if (n == "mode1")
          cell = r.mode;
        else if (n.rfind("mode", 0) == 0)
          cell = "STOP";
        else if (n == "p1_meas")
          cell = num(std::round(r.p));
        else if (n == "in1_pct")
          cell = r.cellOverride.empty() ? num(r.in) : r.cellOverride;
        else if (n == "out1_pct")
          cell = num(r.out);
        else if (n == "tf1_meas")
          cell = num(std::round(r.tf));
        else if (n == "taux1_meas")
          cell = num(std::round(r.taux));
        else if (n == "tmain1_meas")
          cell = num(std::round(r.tmain));
        else if (n == "aux1_cmd")
          cell = num(r.aux);
        else if (n == "main1_cmd")
          cell = num(r.main);
        else if (n.find("_meas") != std::string::npos && n[1] != '1')
          cell = "20";
        else
          cell = "0";
      }
      o << "," << cell;
    }
    o << "\n";
  }
  o << "# t=" << (rows.empty() ? 0.0 : rows.back().t) << " end\n";
  return o.str();
}

bool replayOf(const std::string& text, Replay* replay, std::string* error,
              const ReplayOptions& opt = ReplayOptions()) {
  commission::Recording rec;
  if (!commission::parseRecording(text, &rec, error)) return false;
  rec.path = "rec.csv";
  return commission::fit::addRecording(rec, 1, opt, replay, error);
}

std::vector<Row> still(double from, double to) {
  std::vector<Row> rows;
  for (double t = from; t < to - 1e-9; t += 0.1) {
    Row r;
    r.t = std::round(t * 10) / 10;
    rows.push_back(r);
  }
  return rows;
}

// The solenoid driver: a pulse from 45 % of the 10000 µs maximum up to all of it as the speed
// goes from just above 0 to 100 %, a fixed 10000 µs gap after each; 0 % sends no pulse.
TEST(FitDrive, PumpSpeedGivesTheControllersSolenoidDrive) {
  struct Case {
    double speed;
    uint32_t pulse, period;
  };
  const Case cases[] = {{0, 0, 10000},     {-5, 0, 10000},      {1, 4555, 14555},
                        {50, 7250, 17250}, {100, 10000, 20000}, {150, 10000, 20000}};
  for (const Case& c : cases) {
    const sim::PwmDrive d = commission::fit::solenoidDrive(c.speed);
    EXPECT_EQ(d.pulseUs, c.pulse) << c.speed;
    EXPECT_EQ(d.periodUs, c.period) << c.speed;
  }
}

// Gaps: a short one holds the outputs, a long one and a restart start a new segment; rows whose
// pump or heater cells are no number count as gaps; bad readings are left out of the comparison.
TEST(FitReplay, GapsHoldOrCutAndBadCellsAreLeftOut) {
  std::vector<Row> rows = still(0, 100);
  rows[100].gap = true;                                // 10.0 s: a short gap
  for (int k = 300; k < 400; ++k) rows[k].gap = true;  // 30..40 s: ten seconds missing
  rows[600].cellOverride = "abc";                      // 60.0 s: a pump cell that is no number
  rows[700].tf = 999;                                  // the controller's invalid marker
  Replay replay;
  std::string error;
  ASSERT_TRUE(replayOf(recordingText(rows), &replay, &error)) << error;
  ASSERT_EQ(replay.segments.size(), 2u);
  EXPECT_EQ(replay.segments[0].samples.back().t, 29.9);
  EXPECT_EQ(replay.segments[1].samples.front().t, 40.0);
  EXPECT_EQ(replay.readings[commission::fit::kPressure], 1000u - 1 - 100 - 1);
  EXPECT_EQ(replay.readings[commission::fit::kFluid], 1000u - 1 - 100 - 1 - 1);
  ASSERT_EQ(replay.notes.size(), 2u);
  EXPECT_NE(replay.notes[0].find("101 gap rows"), std::string::npos) << replay.notes[0];
  EXPECT_NE(replay.notes[1].find("t=60"), std::string::npos) << replay.notes[1];
  EXPECT_FALSE(replay.stationRan);

  // A restart cuts however short the gap.
  Replay restarted;
  ASSERT_TRUE(replayOf(recordingText(still(0, 100), kSys, "",
                                     "# t=50.000 restart controller restarted (uptime fell)\n"),
                       &restarted, &error))
      << error;
  EXPECT_EQ(restarted.segments.size(), 2u);
}

// Recordings the replay refuses, each with a message that says what is wrong.
TEST(FitReplay, RefusesWhatItCannotReplayNamingIt) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  std::vector<Row> gaps = still(0, 2);
  for (Row& r : gaps) r.gap = true;
  const Case cases[] = {
      {"a column missing", recordingText(still(0, 2), kSys, "tmain1_meas"), "tmain1_meas"},
      {"another station's mode missing", recordingText(still(0, 2), kSys, "mode3"), "mode3"},
      {"no pump scale", recordingText(still(0, 2), "{}"), "PUMP_FLOWRATE"},
      {"only gaps", recordingText(gaps), "no data rows"},
      {"empty", "", ""},
      {"not a recording", "t_s,p1_meas\n1,2\n", ""},
  };
  for (const Case& c : cases) {
    Replay replay;
    std::string error;
    EXPECT_FALSE(replayOf(c.text, &replay, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// A circuit simulated straight from the plant's equations (sim::FluidCircuit), not through the
// replay: the inlet pump alone at full speed (10000 µs pulses, 10000 µs apart) into the relief,
// a stop in which only the heads bleed the pressure, a purge at 40 %, a long stop, the outlet
// pump alone for a second (six minutes in all); readings with a sensor's noise, rounded to whole
// pu.
// The fit finds the air cushion, the heads' resistance and the relief pressure; what the recording
// never exercised (bypass, the circuit's contents, every heat parameter) is named as such.
TEST(FitStation, FindsTheCircuitOfADirectSimulation) {
  sim::FluidParams truth;
  truth.airCushionMl = 38;
  truth.nozzleResistance = 20000;
  truth.reliefPu = 31;
  sim::FluidCircuit c(truth);
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 0.3);  // a sensor's noise, in pu
  std::vector<Row> rows;
  double inPct = 0, outPct = 0;  // what the controller's last sensor pass saw
  for (int k = 0; k <= 3600; ++k) {
    Row r;
    r.t = k / 10.0;
    const bool full = r.t >= 5 && r.t < 15, purge = r.t >= 60 && r.t < 80,
               draw = r.t >= 330 && r.t < 331;
    r.mode = full ? "I" : purge ? "PURGE" : draw ? "O" : "STOP";
    // The reported speeds are a sensor pass behind the mode.
    r.in = inPct;
    r.out = outPct;
    inPct = full ? 100 : purge ? 40 : 0;
    outPct = draw ? 100 : 0;
    r.p = c.state().pressurePu + noise(rng);
    rows.push_back(r);
    sim::FluidInputs in;
    if (full) in.inletPump = {20000, 10000};
    if (purge) in.inletPump = {16700, 6700};  // 40 %: 4500 + 5500 x 0.4 µs
    if (draw) in.outletPump = {20000, 10000};
    for (int j = 0; j < 20; ++j) c.step(0.005, in);
  }
  Replay replay;
  std::string error;
  ASSERT_TRUE(replayOf(recordingText(rows), &replay, &error)) << error;
  EXPECT_TRUE(replay.stationRan);
  const commission::fit::FitResult fit = commission::fit::fitStation(
      replay, sim::StationParams(), sim::SensorParams(), commission::fit::FitOptions());
  auto entry = [&](const std::string& key) {
    for (const auto& p : fit.table) {
      if (p.key == key) return p;
    }
    ADD_FAILURE() << key;
    return commission::fit::ParamResult();
  };
  std::ostringstream table;
  for (const auto& p : fit.table) {
    table << p.key << " " << p.value << " +- " << p.sigma << " " << p.why << "\n";
  }
  SCOPED_TRACE(table.str());
  EXPECT_TRUE(entry("fluid.air_cushion_ml").fitted);
  // Within 10 % and within three times the uncertainty stated.
  for (const auto& t : {std::make_pair("fluid.air_cushion_ml", 38.0),
                        std::make_pair("fluid.nozzle_resistance", 20000.0),
                        std::make_pair("fluid.relief_pu", 31.0)}) {
    const auto p = entry(t.first);
    EXPECT_TRUE(p.fitted) << t.first;
    EXPECT_NEAR(p.value, t.second, 0.1 * t.second) << t.first;
    EXPECT_NEAR(p.value, t.second, 3 * p.sigma) << t.first;
  }
  EXPECT_FALSE(entry("fluid.bypass_resistance").fitted);
  EXPECT_NE(entry("fluid.bypass_resistance").why.find("bypass"), std::string::npos);
  EXPECT_FALSE(entry("fluid.circuit_ml").fitted);
  EXPECT_FALSE(entry("heat.main_heater.power_w").fitted);
  EXPECT_NE(entry("heat.main_heater.power_w").why.find("never powered"), std::string::npos);
  // The noise and the rounding: sqrt(0.3^2 + 1/12) = 0.42, and a bit.
  EXPECT_LT(fit.rms.value[commission::fit::kPressure], 0.45);
}

// The program: every bad input gets exit status 2 and a message naming the problem, nothing
// crashes; a station that never ran gets a machine file in which nothing is fitted.
TEST(FitProgram, BadInputGetsAClearAnswer) {
  const std::string dir = qtest::makeTempDir("fit-bad");
  const std::string sim = QELO_SIM_PATH;
  const std::string fit = sim.substr(0, sim.rfind('/')) + "/qelo-fit";
  auto file = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name) << text;
    return dir + "/" + name;
  };
  std::vector<Row> bad = still(0, 5);
  bad[10].cellOverride = "fast";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;  // in stderr (status 2) or stdout (status 0)
  };
  const std::string out = dir + "/out.yaml";
  const Case cases[] = {
      {"empty file", {file("empty.csv", ""), "--out", out}, 2, "empty.csv"},
      {"no such file", {dir + "/none.csv", "--out", out}, 2, "none.csv"},
      {"missing column",
       {file("col.csv", recordingText(still(0, 5), kSys, "p1_sp")), "--out", out},
       2,
       "p1_sp"},
      {"no output named", {file("ok.csv", recordingText(still(0, 5)))}, 2, "--out"},
      // A bad command line is a refusal of bad input like the others, not CLI11's own status.
      {"a station out of range",
       {file("ok3.csv", recordingText(still(0, 5))), "--station", "9", "--out", out},
       2,
       "qelo-fit: --station: Value 9 not in range 1 to 4\nqelo-fit --help lists the options."},
      {"an unknown option",
       {file("ok4.csv", recordingText(still(0, 5))), "--bogus"},
       2,
       "qelo-fit --help lists the options."},
      {"bad machine file",
       {file("ok2.csv", recordingText(still(0, 5))), "--check",
        file("bad.yaml", "station: {fluid: {air_cushion_ml: lots}}\n")},
       2,
       "air_cushion_ml"},
      {"a station that never ran, one cell no number",
       {file("idle.csv", recordingText(bad)), "--out", out},
       0,
       "never ran"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {fit};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const harness::RunResult r = harness::runToEnd(argv, 60000);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    const std::string text = r.err + r.out;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
  }
  // The idle station's machine file: nothing fitted, every value its default, and it loads.
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str().find("# fitted"), std::string::npos) << ss.str();
  EXPECT_NE(ss.str().find("air_cushion_ml: 50"), std::string::npos) << ss.str();
  EXPECT_NE(ss.str().find("the pumps never ran"), std::string::npos) << ss.str();
}

}  // namespace

namespace {

// docs/commissioning.md shows the fit's --help as it is.
TEST(FitProgram, HelpIsTheOneInTheDocs) {
  const std::string sim = QELO_SIM_PATH;
  harness::Subprocess p;
  std::string error;
  ASSERT_TRUE(p.start({sim.substr(0, sim.rfind('/')) + "/qelo-fit", "--help"}, &error)) << error;
  p.closeStdin();
  ASSERT_EQ(p.wait(30000), 0);
  std::ifstream f(std::string(QELO_SOURCE_DIR) + "/docs/commissioning.md");
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string doc = ss.str();
  const std::string open = "<!-- qelo-fit --help -->\n```\n";
  const size_t from = doc.find(open);
  ASSERT_NE(from, std::string::npos);
  const size_t to = doc.find("```\n<!-- end -->", from);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(doc.substr(from + open.size(), to - from - open.size()), p.out());
}

}  // namespace
