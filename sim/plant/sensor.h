// A sensor as its converter sees it: the physical value turned into raw counts through the
// inverse of the controller's calibration line, so that the controller's scaling gives the value
// back; with optional noise and the faults of a real sensor.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "sim/plant/params.h"

namespace sim {

enum class SensorFault { None, Disconnected, Stuck };

// Raw count for a physical value on the calibration line, rounded and limited to the range.
// Inline: every sensor is read on every clock move.
inline int countsFor(const SensorCalibration& cal, double value) {
  const double span = cal.valueB - cal.valueA;
  const double raw =
      span == 0.0 ? cal.rawA : cal.rawA + (value - cal.valueA) * (cal.rawB - cal.rawA) / span;
  // Rounded half away from zero and limited to 0..maxCount, as std::round and a clamp would,
  // without a library call for every sensor on every clock move.
  if (!std::isfinite(raw) || !(raw > 0.0)) return 0;
  if (raw >= cal.maxCount) return cal.maxCount;
  const int64_t whole = static_cast<int64_t>(raw);
  return static_cast<int>(whole + (raw - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}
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
