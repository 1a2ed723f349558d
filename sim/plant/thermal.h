// One station's heat: the fluid and its main and aux heater elements as three thermal masses.
#pragma once

#include "sim/plant/params.h"

namespace sim {

struct ThermalInputs {
  bool mainSsrOn = false;
  double auxSsrVolts = 0.0;
  bool relayClosed = false;  // the station's heater watchdog relay carries the heater supply
};

struct ThermalState {
  double fluidC = 20.0;
  double mainC = 20.0;
  double auxC = 20.0;
  // Whether each element received power in the last step.
  bool mainPowered = false;
  bool auxPowered = false;
};

class StationThermal {
 public:
  explicit StationThermal(const ThermalParams& params = ThermalParams());

  void step(double dtS, const ThermalInputs& in);

  const ThermalState& state() const { return s_; }
  ThermalState& state() { return s_; }
  const ThermalParams& params() const { return p_; }

  // Fault: the element's SSR conducts regardless of its drive and it runs dry.
  bool mainOverheat = false;
  bool auxOverheat = false;

 private:
  ThermalParams p_;
  ThermalState s_;
};

}  // namespace sim
