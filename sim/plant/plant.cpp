#include "sim/plant/plant.h"

#include <algorithm>
#include <cmath>

namespace sim {

Plant::Plant(const PlantParams& params)
    : p_(params),
      stations_{
          Station(params.stations[0], params.sensors), Station(params.stations[1], params.sensors),
          Station(params.stations[2], params.sensors), Station(params.stations[3], params.sensors)},
      bars_{PrintBar(params.printBars[0]), PrintBar(params.printBars[1]),
            PrintBar(params.printBars[2]), PrintBar(params.printBars[3])},
      rng_(params.sensors.seed) {}

void Plant::step(double dtS) {
  if (!(dtS > 0.0)) return;
  const double maxStep = p_.maxStepS > 0.0 ? p_.maxStepS : 0.005;
  const int n = static_cast<int>(std::ceil(dtS / maxStep));
  const double h = dtS / n;
  for (int k = 0; k < n; ++k) {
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
