// qelo-fit on the commissioning plans, recorded by qelo-record through the clock hold of a twin:
// a machine that differs from the default comes back, the fitted machine predicts recordings the
// fit never saw, and the default machine fits to itself. Each recording plays up to half an
// hour of controller time; the tests run only with QELO_FIT_PLANS=1 (ctest's "fit_plans" label
// sets it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/subprocess.h"
#include "support/twin_process.h"
#include "twin/files/machine_config.h"

namespace {

// The machine of the test: circuit and heat changed, every sensor noisy.
const char kChanged[] =
    "sensors:\n"
    "  seed: 7\n"
    "  noise_counts: {pressure: 2, fluid: 1, aux_heater: 0.3, main_heater: 1}\n"
    "station:\n"
    "  fluid: {air_cushion_ml: 38, nozzle_resistance: 52000, relief_pu: 31}\n"
    "  heat:\n"
    "    fluid_heat_capacity_j_per_k: 4700\n"
    "    main_heater: {power_w: 260}\n"
    "    aux_heater: {power_w: 170}\n";

// The values changed, which the plans must determine.
const std::map<std::string, double> kChangedValues = {
    {"fluid.air_cushion_ml", 38},     {"fluid.nozzle_resistance", 52000},
    {"fluid.relief_pu", 31},          {"heat.main_heater.power_w", 260},
    {"heat.aux_heater.power_w", 170}, {"heat.fluid_heat_capacity_j_per_k", 4700},
};

std::string program(const std::string& name) {
  const std::string sim = QELO_SIM_PATH;
  return sim.substr(0, sim.rfind('/')) + "/" + name;
}

std::string plan(const std::string& name) {
  return std::string(QELO_SOURCE_DIR) + "/docs/commissioning/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return path;
}

using Result = harness::RunResult;

Result run(const std::vector<std::string>& argv, int timeoutMs = 240000) {
  const Result r = harness::runToEnd(argv, timeoutMs);
  if (!r.error.empty()) ADD_FAILURE() << r.error;
  return r;
}

// Records `planPath` on a fresh twin of `machine` through its clock hold; the recording's path.
std::string record(const std::string& dir, const std::string& machine, const std::string& planPath,
                   const std::string& name) {
  harness::TwinProcess twin;
  std::string error;
  const std::string kv = dir + "/kv-" + name;
  if (!twin.start(
          QELO_SIM_PATH,
          {"--clock", "virtual", "--speed", "0", "--hold-port", "0", "--http", "127.0.0.1:0",
           "--serial", "none", "--kv-dir", kv, "--machine", machine, "--no-progress"},
          &error) ||
      !twin.waitStarted(20000, &error)) {
    ADD_FAILURE() << error << twin.recentMessages();
    return "";
  }
  const harness::TwinPorts ports = twin.ports();
  const std::string out = dir + "/" + name + ".csv";
  const Result r =
      run({program("qelo-record"), "--controller", "http://127.0.0.1:" + std::to_string(ports.http),
           "--clock-hold", "127.0.0.1:" + std::to_string(ports.hold), "--plan", planPath, "--out",
           out});
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

// Several recordings side by side (each on its own twin).
std::vector<std::string> recordAll(const std::string& dir, const std::string& machine,
                                   const std::vector<std::pair<std::string, std::string>>& plans) {
  std::vector<std::string> out(plans.size());
  std::vector<std::thread> t;
  for (size_t i = 0; i < plans.size(); ++i) {
    t.emplace_back([&, i] { out[i] = record(dir, machine, plans[i].first, plans[i].second); });
  }
  for (auto& x : t) x.join();
  return out;
}

struct Value {
  double value = NAN;
  double sigma = NAN;  // NaN: not fitted
};

// The station values of a machine file written by qelo-fit, by their path under the station
// ("fluid.air_cushion_ml"), with the uncertainty its comment states.
std::map<std::string, Value> stationValues(const std::string& text) {
  std::map<std::string, Value> out;
  std::vector<std::pair<size_t, std::string>> open;  // indent, key
  std::istringstream in(text);
  std::string line;
  bool inStation = false;
  const std::regex leaf(R"(^( *)([a-z_]+): ([-0-9.e+]+) *(# (fitted: \+- ([-0-9.e+]+))?.*)?$)");
  const std::regex section(R"(^( *)([a-z_0-9]+):$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.rfind("stations:", 0) == 0) inStation = true;
    if (!inStation) continue;
    if (std::regex_match(line, m, section)) {
      const size_t indent = m[1].length();
      while (!open.empty() && open.back().first >= indent) open.pop_back();
      if (indent >= 4) open.emplace_back(indent, m[2].str());
    } else if (std::regex_match(line, m, leaf)) {
      const size_t indent = m[1].length();
      while (!open.empty() && open.back().first >= indent) open.pop_back();
      std::string path;
      for (const auto& o : open) path += o.second + ".";
      Value v;
      v.value = std::stod(m[3].str());
      if (m[6].matched) v.sigma = std::stod(m[6].str());
      out[path + m[2].str()] = v;
    }
  }
  return out;
}

// The default machine's station values, by the same paths.
std::map<std::string, Value> defaultValues(const std::string& dir) {
  // A fit of nothing writes every start value: a station that never ran.
  std::map<std::string, Value> v;
  twin::MachineConfig def;
  const sim::StationParams& s = def.plant.stations[0];
  v["fluid.air_cushion_ml"].value = s.fluid.airCushionMl;
  v["fluid.nozzle_resistance"].value = s.fluid.nozzleResistance;
  v["fluid.relief_pu"].value = s.fluid.reliefPu;
  v["fluid.relief_resistance"].value = s.fluid.reliefResistance;
  v["fluid.compliance_ml_per_pu"].value = s.fluid.complianceMlPerPu;
  v["fluid.outlet_pump.stroke_ml"].value = s.fluid.outletPump.strokeMl;
  v["heat.main_heater.power_w"].value = s.thermal.mainHeater.powerW;
  v["heat.main_heater.to_fluid_w_per_k"].value = s.thermal.mainHeater.toFluidWPerK;
  v["heat.main_heater.to_ambient_w_per_k"].value = s.thermal.mainHeater.toAmbientWPerK;
  v["heat.aux_heater.power_w"].value = s.thermal.auxHeater.powerW;
  v["heat.aux_heater.heat_capacity_j_per_k"].value = s.thermal.auxHeater.heatCapacityJPerK;
  v["heat.aux_heater.to_fluid_w_per_k"].value = s.thermal.auxHeater.toFluidWPerK;
  v["heat.aux_heater.to_ambient_w_per_k"].value = s.thermal.auxHeater.toAmbientWPerK;
  v["heat.fluid_heat_capacity_j_per_k"].value = s.thermal.fluidHeatCapacityJPerK;
  v["heat.fluid_to_ambient_w_per_k"].value = s.thermal.fluidToAmbientWPerK;
  (void)dir;
  return v;
}

// "pressure   0.305 pu  RMS,    0.098 beyond the rounding (7201 readings)": the second figure of
// each signal's line.
std::map<std::string, double> beyondRounding(const std::string& out) {
  std::map<std::string, double> v;
  const std::regex line(
      R"((pressure|fluid|main element|aux element) +[-0-9.e+]+ \S+ +RMS, +([-0-9.e+]+) beyond)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    v[(*it)[1].str()] = std::stod((*it)[2].str());
  }
  return v;
}

class FitOnPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* on = std::getenv("QELO_FIT_PLANS");
    if (!on || std::string(on) != "1") GTEST_SKIP() << "set QELO_FIT_PLANS=1 (label fit_plans)";
    dir_ = qtest::makeTempDir("fit-plans");
  }
  std::string dir_;
};

// A machine changed in its circuit and heat, with noisy sensors, recorded on the two fitting
// plans: what the plans must determine comes back within 10 %, every other fitted value within
// three times the uncertainty it states; on recordings of the same plans with other setpoints,
// which it never saw, its prediction error beyond the readings' rounding is at most a fifth of
// the default machine's for every signal.
TEST_F(FitOnPlans, AChangedMachineComesBackAndPredictsWhatTheFitNeverSaw) {
  const std::string machine = writeFile(dir_ + "/changed.yaml", kChanged);
  // The same plans with other setpoints: the circuit at 70 % flow and 10 pu, the heat at 30 °C
  // and then 45 °C.
  const std::string circuitPlan = readFile(plan("pressure-circuit.yaml"));
  const std::string circuitOther =
      std::regex_replace(circuitPlan, std::regex("\"Pressure1_SETPOINT\":15,\"Flow1_SETPOINT\":50"),
                         "\"Pressure1_SETPOINT\":10,\"Flow1_SETPOINT\":70");
  ASSERT_NE(circuitOther, circuitPlan);
  const std::string heatPlan = readFile(plan("heat.yaml"));
  std::string heatOther =
      std::regex_replace(heatPlan, std::regex("SETPOINT\":35"), "SETPOINT\":30");
  heatOther = std::regex_replace(heatOther, std::regex("SETPOINT\":40"), "SETPOINT\":45");
  ASSERT_NE(heatOther, heatPlan);
  const std::vector<std::string> recs =
      recordAll(dir_, machine,
                {{plan("pressure-circuit.yaml"), "circuit"},
                 {plan("heat.yaml"), "heat"},
                 {writeFile(dir_ + "/circuit-other.yaml", circuitOther), "circuit-other"},
                 {writeFile(dir_ + "/heat-other.yaml", heatOther), "heat-other"}});
  for (const std::string& r : recs) ASSERT_FALSE(r.empty());

  const std::string fitted = dir_ + "/fitted.yaml";
  const Result fit = run({program("qelo-fit"), recs[0], recs[1], "--station", "1", "--out", fitted,
                          "--report", dir_ + "/report"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  twin::MachineConfig loaded;
  std::string error;
  ASSERT_TRUE(twin::loadMachineConfig(fitted, &loaded, &error)) << error;

  const std::map<std::string, Value> got = stationValues(readFile(fitted));
  for (const auto& c : kChangedValues) {
    ASSERT_TRUE(got.count(c.first)) << c.first;
    const Value& v = got.at(c.first);
    EXPECT_FALSE(std::isnan(v.sigma)) << c.first << " is not fitted\n" << fit.out;
    EXPECT_NEAR(v.value, c.second, 0.1 * c.second) << c.first << "\n" << fit.out;
  }
  for (const auto& d : defaultValues(dir_)) {
    if (kChangedValues.count(d.first)) continue;
    ASSERT_TRUE(got.count(d.first)) << d.first;
    const Value& v = got.at(d.first);
    if (std::isnan(v.sigma)) {
      EXPECT_EQ(v.value, d.second.value) << d.first << " is not fitted and keeps its start";
      continue;
    }
    EXPECT_LE(std::fabs(v.value - d.second.value), 3 * v.sigma) << d.first << "\n" << fit.out;
  }
  for (const char* png : {"pressure", "fluid", "main", "aux"}) {
    EXPECT_FALSE(readFile(dir_ + "/report/" + png + ".png").empty()) << png;
  }

  // What the fit never saw: the pressure on the circuit plan's other setpoints, the temperatures
  // on the heat plan's.
  const std::string defaultMachine = writeFile(dir_ + "/default.yaml", "");
  struct Held {
    const char* signal;
    size_t recording;
  };
  for (const Held& h :
       {Held{"pressure", 2}, Held{"fluid", 3}, Held{"main element", 3}, Held{"aux element", 3}}) {
    const Result def =
        run({program("qelo-fit"), "--check", defaultMachine, recs[h.recording], "--station", "1"});
    const Result fin = run({program("qelo-fit"), "--check", fitted, recs[h.recording]});
    ASSERT_EQ(def.status, 0) << def.err;
    ASSERT_EQ(fin.status, 0) << fin.err;
    const auto before = beyondRounding(def.out), after = beyondRounding(fin.out);
    ASSERT_TRUE(before.count(h.signal) && after.count(h.signal)) << def.out << fin.out;
    EXPECT_GT(before.at(h.signal), 0.5) << h.signal << ": the default machine misses\n" << def.out;
    EXPECT_LE(after.at(h.signal), before.at(h.signal) / 5) << h.signal << "\n"
                                                           << def.out << fin.out;
  }
}

// The default machine, noiseless, fitted from its own recordings (the two plans cut short to
// their first part): no fitted value moves beyond three times its stated uncertainty.
TEST_F(FitOnPlans, TheDefaultMachineFitsToItself) {
  const std::string machine = writeFile(dir_ + "/default.yaml", "");
  std::string circuit = readFile(plan("pressure-circuit.yaml"));
  circuit = std::regex_replace(circuit, std::regex("\nend: [^\n]*"), "\nend: 9min");
  std::string heat = readFile(plan("heat.yaml"));
  // Through the first heat-up and two minutes of the second: the lines after that go.
  const size_t cut = heat.find("\n  - at: 19min");
  ASSERT_NE(cut, std::string::npos);
  heat = std::regex_replace(heat.substr(0, cut + 1), std::regex("\nend: [^\n]*"), "\nend: 14min");
  const std::vector<std::string> recs =
      recordAll(dir_, machine,
                {{writeFile(dir_ + "/circuit.yaml", circuit), "circuit"},
                 {writeFile(dir_ + "/heat.yaml", heat), "heat"}});
  for (const std::string& r : recs) ASSERT_FALSE(r.empty());
  const std::string fitted = dir_ + "/fitted.yaml";
  const Result fit = run({program("qelo-fit"), recs[0], recs[1], "--out", fitted});
  ASSERT_EQ(fit.status, 0) << fit.err;
  const std::map<std::string, Value> got = stationValues(readFile(fitted));
  int fittedCount = 0;
  for (const auto& d : defaultValues(dir_)) {
    ASSERT_TRUE(got.count(d.first)) << d.first;
    const Value& v = got.at(d.first);
    if (std::isnan(v.sigma)) {
      EXPECT_EQ(v.value, d.second.value) << d.first;
      continue;
    }
    ++fittedCount;
    EXPECT_LE(std::fabs(v.value - d.second.value), 3 * v.sigma) << d.first << "\n" << fit.out;
  }
  // The plans' parts still determine the circuit and both heaters.
  EXPECT_GE(fittedCount, 8) << fit.out;
}

}  // namespace
