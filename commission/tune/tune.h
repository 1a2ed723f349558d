// qelo-tune's pieces: the plan it plays, the settings it searches, the figures it reads from a
// run's trend, one run of the twin per candidate, the search and the safety proof.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tune {

// ---------------------------------------------------------------- the plan
struct PlanLine {
  uint64_t atMs = 0;
  std::string line;  // the JSON command line, for the tuned station
  int fileLine = 0;
};

struct Plan {
  std::vector<PlanLine> lines;
  uint64_t endMs = 0;
  // The steps of the tuned station's pressure loop: the times of the lines that change its
  // pressure or flow setpoint or its mode.
  std::vector<uint64_t> stepsMs;
  std::vector<bool> stepRuns;  // whether the plan has the station in RUN after each step
};

// Reads a commissioning plan (commission/lib/plan.h: timed send: lines only, written for
// station 1) with every line rewritten for `station` (1..4), and finds the steps of its loop.
// False with the file's line on anything a plan may not hold, or when no line steps the loop.
bool loadPlan(const std::string& path, int station, Plan* out, std::string* error);

// ---------------------------------------------------------------- the settings searched
struct Settings {
  // Power-up values of the controller.
  double p = 0.1;      // P%d_SETPOINT, % per pu
  double i = 0.001;    // I%d_SETPOINT, % per pu and s
  double trimLo = -5;  // PID_TRIM_LO%d_SETPOINT, %
  double trimHi = 5;   // PID_TRIM_HI%d_SETPOINT, %
  int pidDtMs = 100;   // PIDdt_SETPOINT, ms (a system setting: every station's loop)
  bool operator<(const Settings& o) const;
};

// The command line that puts `s` in force on `station`; the sensor period only with `withDt`.
std::string settingsLine(const Settings& s, int station, bool withDt);

// Reads the settings in force of `station`: a JSON object of settings (the text itself, or a
// file holding it), or a recording of qelo-record, whose header holds the settings groups read
// at its start. A setting the source does not give keeps its power-up value.
bool readSettingsInForce(const std::string& source, int station, Settings* out, std::string* error);

// The search space: each setting's bounds (within the controller's own ranges).
struct Bound {
  const char* name;
  double lo, hi;
  bool logScale;
};
std::vector<Bound> searchBounds(bool withDt);
// A point of the unit cube to settings, rounded as they would be sent (three significant
// digits for the gains, whole percent for the trims, whole ms), and back.
Settings fromUnit(const std::vector<double>& u, const Settings& base, bool withDt);
std::vector<double> toUnit(const Settings& s, bool withDt);

// ---------------------------------------------------------------- the criteria
struct Weights {
  double iae = 1.0;       // per pu s
  double overshoot = 10;  // per pu
  double settle = 1.0;    // per s
  double limit = 1.0;     // per s
};
// "iae=1,overshoot=10,settle=1,limit=1", any of them, in any order.
bool parseWeights(const std::string& text, Weights* out, std::string* error);

const double kDeadBandPu = 3.0;  // the loop's integral rests within this error

struct Figures {
  bool ok = false;
  std::string error;  // why not ok
  // The criteria take the plant's pressure (in a trend of the twin), else the controller's
  // reading (in a recording).
  bool plantPressure = false;
  double iae = 0;         // pu s
  double iaeReading = 0;  // pu s, of the reading as reported: what a recording would show
  double overshoot = 0;   // pu, summed over the steps
  double settle = 0;      // s, summed over the steps
  double limit = 0;       // s
  int steps = 0;
  int unsettled = 0;  // steps that never settled inside the dead band
  double cost = 0;
};

// The figures of `station` in a trend file (qelo-sim --trend) of a run of `plan`.
bool figuresFromTrend(const std::string& csvPath, int station, const Plan& plan, const Weights& w,
                      Figures* out, std::string* error);

// ---------------------------------------------------------------- runs of the twin
struct RunConfig {
  std::string sim;      // qelo-sim
  std::string machine;  // machine file
  int station = 1;
  Plan plan;
  Weights weights;
  std::string workDir;  // temporary files of the runs
  uint64_t trendPeriodMs = 100;
  bool withDt = false;  // the sensor period is in the line (searched or not power-up)
};

// Plays the plan on a fresh twin with `s` sent first; the trend is kept at `keepTrend` when
// given.
Figures evaluate(const RunConfig& rc, const Settings& s, const std::string& keepTrend = "");

// Runs `n` jobs on `jobs` threads at most; job k is fn(k).
void parallelFor(int n, int jobs, const std::function<void(int)>& fn);

// ---------------------------------------------------------------- the search
struct SearchOptions {
  int samples = 64;  // quasi-random points of the first sweep
  int starts = 12;   // local searches from the best of them
  int evalsPerStart = 60;
  int jobs = 1;
  bool tuneDt = false;
};

struct SearchResult {
  Settings best;
  Figures bestFigures;
  int evaluations = 0;
};

SearchResult search(const RunConfig& rc, const Settings& inForce, const Figures& inForceFigures,
                    const SearchOptions& o);

// ---------------------------------------------------------------- the proof
struct ProofResult {
  bool held = false;
  std::vector<uint64_t> seeds;
  double hours = 0;       // controller hours played
  std::string violation;  // the first violation found, as the twin reported it
  std::string error;      // a campaign that could not run
};

ProofResult prove(const std::string& sim, const std::string& machine,
                  const std::string& settingsLine, const std::vector<uint64_t>& seeds,
                  double hoursEach, int jobs, const std::string& workDir);

}  // namespace tune
