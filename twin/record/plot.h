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

// The gnuplot program that plotTrend runs (exposed for tests).
std::string plotScript(const std::string& csvPath, const std::string& pngPath,
                       const std::vector<int>& stations);

}  // namespace twin
