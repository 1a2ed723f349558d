// What a fit writes: the machine file in the twin's own format, and the report (text, CSV of
// recorded against fitted readings, PNG plots drawn with gnuplot).
#pragma once

#include <string>
#include <vector>

#include "commission/fit/fit.h"

namespace commission {
namespace fit {

// The machine file for the fitted station: its values under "stations: N:", each fitted one
// with its 1-sigma uncertainty in a comment, every other one marked "not fitted" with the reason;
// the estimated sensor noise under "sensors:".
std::string machineFile(const FitResult& fit, int station, const std::vector<std::string>& sources,
                        double ambientC);

// The parameters every fit holds at their start value, and why: the scales the readings cannot
// see and the pump's rating.
std::vector<ParamResult> heldParameters(const sim::StationParams& start);

// Text of the report: RMS residual per signal before and after, the parameter table, what the
// recordings do not determine and why, and the replay's notes.
std::string reportText(const FitResult& fit, const Replay& replay, int station,
                       const std::vector<std::string>& sources);

// Writes DIR/report.md, DIR/fit.csv and DIR/<signal>.png. False with a message when a file
// cannot be written or gnuplot fails.
bool writeReport(const std::string& dir, const FitResult& fit, const Replay& replay, int station,
                 const std::vector<std::string>& sources, std::string* error);

// Writes DIR/fit.csv (recorded and simulated readings) and DIR/<signal>.png for a station's
// parameters.
bool writePlots(const std::string& dir, const sim::StationParams& params, const Replay& replay,
                int station, double maxStepS, std::string* error);

// The prediction error per signal as one line each, as RMS and beyond the rounding.
std::string rmsLines(const Rms& rms, const sim::SensorParams& sensors, int averaged);

}  // namespace fit
}  // namespace commission
