// The physical machine behind the controller's I/O: four fluid stations and four print bars.
// The plant knows nothing of modules or drivers; the machine coupling fills in its inputs from
// the simulated devices, steps it, and hands the sensor counts back to them.
#pragma once

#include <array>
#include <random>

#include "sim/plant/fluid.h"
#include "sim/plant/params.h"
#include "sim/plant/printbar.h"
#include "sim/plant/sensor.h"
#include "sim/plant/thermal.h"

namespace sim {

struct StationInputs {
  FluidInputs fluid;
  ThermalInputs thermal;
};

// Raw counts of a station's sensors, as each converter reports them.
struct StationCounts {
  int pressure = 0;    // analog module voltage ADC code
  int fluid = 0;       // controller analog input
  int auxHeater = 0;   // controller analog input
  int mainHeater = 0;  // digital module input analog count
};

struct Station {
  explicit Station(const StationParams& p, const SensorParams& s)
      : fluid(p.fluid),
        thermal(p.thermal),
        pressureSensor(s.pressure),
        fluidSensor(s.fluid),
        auxSensor(s.auxHeater),
        mainSensor(s.mainHeater) {}

  FluidCircuit fluid;
  StationThermal thermal;
  Sensor pressureSensor;
  Sensor fluidSensor;
  Sensor auxSensor;
  Sensor mainSensor;
  StationInputs inputs;
};

// Longest integration step that keeps the explicit integration of these parameters stable: half
// the shortest time constant of any station's fluid circuit or thermal masses.
double stableStepS(const PlantParams& params);

class Plant {
 public:
  explicit Plant(const PlantParams& params = PlantParams());

  // Integrates dtS seconds with the current inputs, in sub-steps of at most maxStepS.
  void step(double dtS);
  // Samples every sensor (noise drawn here).
  StationCounts sample(int station);

  Station& station(int i) { return stations_[i]; }
  const Station& station(int i) const { return stations_[i]; }
  PrintBar& printBar(int n) { return bars_[n]; }
  const PrintBar& printBar(int n) const { return bars_[n]; }

  const PlantParams& params() const { return p_; }
  double timeS() const { return timeS_; }

 private:
  PlantParams p_;
  std::array<Station, kStations> stations_;
  std::array<PrintBar, kPrintBars> bars_;
  std::mt19937 rng_;
  double timeS_ = 0.0;
  double stepS_ = 0.005;
};

}  // namespace sim
