// Fits one station's plant parameters to replayed recordings by nonlinear least squares (Ceres
// Solver), and decides which of them the recordings determine.
#pragma once

#include <string>
#include <vector>

#include "commission/fit/replay.h"
#include "sim/plant/params.h"

namespace commission {
namespace fit {

enum class Group { Fluid, Heat };

// One plant parameter a fit may move: its machine-file path under the station, its group, and
// where it lives in sim::StationParams.
struct ParamDef {
  const char* key;  // e.g. "fluid.air_cushion_ml"
  Group group;
  double* (*ref)(sim::StationParams&);
  // Moved as a factor of its start value (log scale) when true; else additively in `scale`.
  bool logScale;
  double scale;
};
const std::vector<ParamDef>& paramDefs();

// A parameter's outcome.
struct ParamResult {
  std::string key;
  double start = 0.0;  // the value it started from (the base machine's)
  double value = 0.0;  // fitted, or the start value when not fitted
  double sigma = 0.0;  // 1-sigma uncertainty from the covariance (fitted only)
  bool fitted = false;
  std::string why;  // when not fitted: why the recordings do not determine it
};

struct NoiseEstimate {
  double counts = 0.0;  // standard deviation of the sensor's noise in raw counts
  double valuePerCount = 0.0;
};

struct FitOptions {
  // A parameter counts as determined when its 1-sigma uncertainty is below this fraction of
  // its value, and it correlates with no other fitted parameter beyond maxCorrelation.
  double maxRelativeSigma = 0.2;
  double maxCorrelation = 0.99;
  int maxIterations = 60;
  double maxStepS = 0.005;  // the plant's integration step (the machine's step_ms)
  bool verbose = false;
};

struct FitResult {
  sim::StationParams params;  // fitted station
  std::vector<ParamResult> table;
  Rms startRms;  // with the start values
  Rms rms;       // with the fitted values
  NoiseEstimate noise[kSignals];
  Coverage coverage;
  std::vector<std::string> notes;
  int solves = 0;
};

// Fits the station's parameters starting from `start`. Never fails: a replay that exercises
// nothing gives a table where every parameter is not fitted, with the reason.
FitResult fitStation(const Replay& replay, const sim::StationParams& start,
                     const sim::SensorParams& sensors, const FitOptions& opt);

// The smallest change of the reported reading for the signal: a converter count (a fraction of
// one for the inputs the controller averages over `averaged` passes), or the whole unit the
// controller rounds its report to, whichever is coarser.
double readingStep(const sim::SensorParams& sensors, Signal s, int averaged, double* valuePerCount);

// The part of an RMS prediction error that the readings' rounding does not explain: the RMS less
// a uniform rounding error of one reading step, in quadrature (0 when the rounding explains it
// all). A perfect model of a noiseless machine scores 0.
double beyondRounding(const Rms& rms, Signal s, const sim::SensorParams& sensors, int averaged);

}  // namespace fit
}  // namespace commission
