// Renders a trend record as a PNG with gnuplot: per station, pressure against its setpoint with
// the pump speeds, and the temperatures with the heater states.
#pragma once

#include <string>
#include <vector>

namespace twin {

// Stations 1..4 to draw; empty draws all four. False with a message when gnuplot is missing
// or fails.
bool plotTrend(const std::string& csvPath, const std::string& pngPath,
               const std::vector<int>& stations, std::string* error);

// A text (a path) inside gnuplot's single quotes: a quote is doubled.
std::string gnuplotQuoted(const std::string& s);

// Runs gnuplot on `script` (from a temporary file, removed after); false with a message when
// gnuplot is missing or fails, the latter naming `drawing`, what the script draws.
bool runGnuplot(const std::string& script, const std::string& drawing, std::string* error);

// The gnuplot program that plotTrend runs (exposed for tests).
std::string plotScript(const std::string& csvPath, const std::string& pngPath,
                       const std::vector<int>& stations);

}  // namespace twin
