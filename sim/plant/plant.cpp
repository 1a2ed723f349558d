#include "sim/plant/plant.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

double pumpStiffness(const PumpParams& p) {
  // Largest delivery change per pressure unit: the fastest stroke rate the pump can be driven at,
  // full strokes, over its stall pressure (the load factor's slope).
  const double fastestPeriodUs = std::max(1.0, std::max(p.minPulseUs, 1.0) + p.minOffUs);
  const double qMax = 1e6 / fastestPeriodUs * p.strokeMl;
  return p.stallPu > 0.0 ? qMax / p.stallPu : 0.0;
}

}  // namespace

double stableStepS(const PlantParams& params) {
  double shortest = 1e9;
  for (const StationParams& s : params.stations) {
    const FluidParams& f = s.fluid;
    double g = pumpStiffness(f.inletPump) + pumpStiffness(f.outletPump);  // ml/s per pu
    for (double r : {f.nozzleResistance, f.bypassResistance, f.reliefResistance}) {
      if (r > 0.0) g += 1.0 / r;
    }
    // The air cushion stiffens as it is compressed: its compliance at the controller's 500 pu
    // limit bounds the circuit's time constant over the range the controller works in.
    if (g > 0.0) shortest = std::min(shortest, FluidCircuit(f).complianceAt(500.0) / g);
    const ThermalParams& t = s.thermal;
    const HeaterParams& m = t.mainHeater;
    const HeaterParams& a = t.auxHeater;
    shortest = std::min(shortest,
                        m.heatCapacityJPerK / std::max(1e-12, m.toFluidWPerK + m.toAmbientWPerK));
    shortest = std::min(shortest,
                        a.heatCapacityJPerK / std::max(1e-12, a.toFluidWPerK + a.toAmbientWPerK));
    shortest = std::min(
        shortest, t.fluidHeatCapacityJPerK /
                      std::max(1e-12, m.toFluidWPerK + a.toFluidWPerK + t.fluidToAmbientWPerK));
  }
  return shortest / 2.0;
}

Plant::Plant(const PlantParams& params)
    : p_(params),
      stations_{
          Station(params.stations[0], params.sensors), Station(params.stations[1], params.sensors),
          Station(params.stations[2], params.sensors), Station(params.stations[3], params.sensors)},
      bars_{PrintBar(params.printBars[0]), PrintBar(params.printBars[1]),
            PrintBar(params.printBars[2]), PrintBar(params.printBars[3])},
      rng_(params.sensors.seed) {
  const double maxStep = p_.maxStepS > 0.0 ? p_.maxStepS : 0.005;
  stepS_ = std::min(maxStep, std::max(1e-6, stableStepS(p_)));
}

void Plant::step(double dtS) {
  if (!(dtS > 0.0)) return;
  const double n = std::ceil(dtS / stepS_);
  const double h = dtS / n;
  for (double k = 0; k < n; ++k) {
    for (Station& s : stations_) {
      s.fluid.step(h, s.inputs.fluid);
      s.thermal.step(h, s.inputs.thermal);
    }
  }
  timeS_ += dtS;
}

StationCounts Plant::sample(int i) {
  Station& s = stations_[i];
  StationCounts c;
  c.pressure = s.pressureSensor.read(s.fluid.state().pressurePu, rng_);
  c.fluid = s.fluidSensor.read(s.thermal.state().fluidC, rng_);
  c.auxHeater = s.auxSensor.read(s.thermal.state().auxC, rng_);
  c.mainHeater = s.mainSensor.read(s.thermal.state().mainC, rng_);
  return c;
}

}  // namespace sim
