// A sensor as its converter sees it: the physical value turned into raw counts through the
// inverse of the controller's calibration line, so that the controller's scaling gives the value
// back; with optional noise and the faults of a real sensor.
#pragma once

#include <random>

#include "sim/plant/params.h"

namespace sim {

enum class SensorFault { None, Disconnected, Stuck };

// Raw count for a physical value on the calibration line, rounded and limited to the range.
int countsFor(const SensorCalibration& cal, double value);
// The controller's reading of a raw count on the same line (no clamping).
double valueFor(const SensorCalibration& cal, double counts);

class Sensor {
 public:
  Sensor() = default;
  explicit Sensor(const SensorCalibration& cal) : cal_(cal) {}

  // Counts for the value, noise and fault included.
  int read(double value, std::mt19937& rng);

  // A disconnected sensor reads 0 counts (no signal on the input); a stuck one keeps the
  // count it gave when it stuck, or `stuckCounts` when that is 0 or more.
  void setFault(SensorFault fault, int stuckCounts = -1);
  SensorFault fault() const { return fault_; }
  int lastCounts() const { return last_; }
  const SensorCalibration& calibration() const { return cal_; }

 private:
  SensorCalibration cal_;
  SensorFault fault_ = SensorFault::None;
  int stuck_ = 0;
  int last_ = 0;
};

}  // namespace sim
