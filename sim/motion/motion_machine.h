// The motion side of the simulated machine: which stepper drivers and actuator controllers are
// fitted (at the I2C addresses of the cable plan, config/QELO_WIRING.h), where each axis's limit
// switches sit, and the print bar's wiring of actuator 1's end of travel to stepper driver 1's
// RX input.
#pragma once

#include <cstdint>
#include <memory>

#include "config/QELO_WIRING.h"
#include "sim/motion/smc_device.h"
#include "sim/motion/tic_device.h"

namespace sim {

const int kTicCount = qelo_wiring::kStepperAxes;
const int kActuatorCount = qelo_wiring::kActuators;

struct MotionMachineConfig {
  TicConfig tic[kTicCount];            // axis 1..8 at index 0..7
  SmcConfig actuator[kActuatorCount];  // actuator 1..4 at index 0..3
  // Actuator 1's rod at its extended end pulls stepper driver 1's RX input low.
  bool actuator1EndPullsTic1Rx = true;
};

// Every driver and actuator fitted; lift axes (odd) travel 0..30000, tray axes (even)
// 0..20000, with the reverse switch just behind the power-up position.
MotionMachineConfig defaultMotionMachineConfig();

// The fitted drivers and actuators, on the I2C bus while fitted. Owned by sim::Machine.
class MotionDevices {
 public:
  MotionDevices() = default;
  ~MotionDevices() { remove(); }
  MotionDevices(const MotionDevices&) = delete;
  MotionDevices& operator=(const MotionDevices&) = delete;

  // Replaces what is fitted: fresh devices from `config`, attached to the bus.
  void fit(const MotionMachineConfig& config, uint64_t nowMs);
  // Takes every device off the bus.
  void remove();
  bool fitted() const { return fitted_; }
  // Moves every device on to controller time nowMs.
  void step(uint64_t nowMs);

  // The configuration fitted, with each carriage and rod where it stands now: what fitting
  // again after a power cut starts from.
  MotionMachineConfig standing() const;

  // The device of axis 1..8 or actuator 1..4; nullptr when not fitted.
  TicDevice* tic(int axis) const;
  SmcDevice* actuator(int actuator) const;

 private:
  MotionMachineConfig config_;
  std::unique_ptr<TicDevice> tic_[kTicCount];
  std::unique_ptr<SmcDevice> actuator_[kActuatorCount];
  bool fitted_ = false;
};

}  // namespace sim
