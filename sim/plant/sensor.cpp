/*
 * Turns a physical value into the count a converter would give, and a count back into a value. A
 * fault overrides both noise and calibration.
 */
#include "sim/plant/sensor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sim {

double valueFor(const SensorCalibration& cal, double counts) {
  const double span = cal.rawB - cal.rawA;
  if (span == 0.0) return cal.valueA;
  return (counts - cal.rawA) * (cal.valueB - cal.valueA) / span + cal.valueA;
}

int Sensor::read(double value, std::mt19937& rng) {
  switch (fault_) {
    case SensorFault::Disconnected:
      last_ = 0;
      return last_;
    case SensorFault::Stuck:
      last_ = stuck_;
      return last_;
    case SensorFault::None:
      break;
  }
  if (cal_.noiseCounts > 0.0) {
    // Counts per unit of value; a flat or degenerate line has no usable slope and gets no noise.
    const double slope = (cal_.rawB - cal_.rawA) / (cal_.valueB - cal_.valueA);
    std::normal_distribution<double> noise(0.0, cal_.noiseCounts);
    // Noise is given in counts; add it on the value side so rounding happens once.
    if (std::isfinite(slope) && slope != 0.0) value += noise(rng) / slope;
  }
  last_ = countsFor(cal_, value);
  return last_;
}

void Sensor::setFault(SensorFault fault, int stuckCounts) {
  if (fault == SensorFault::Stuck) {
    // A negative count freezes the last reading, which read() keeps in last_ under every fault.
    stuck_ = stuckCounts >= 0 ? std::min(stuckCounts, cal_.maxCount) : last_;
  }
  fault_ = fault;
}

}  // namespace sim
