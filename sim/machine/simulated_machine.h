// The plant wired to the simulated devices, as the machine's cabling does it: on every move of
// the controller clock it takes the actuator drives from the expansion modules, the controller's
// relays and the stepper drivers, steps the physics, and puts the sensor counts and switch levels
// back on the modules' inputs and the controller's analog inputs.
//
// Wiring of station i (module index m = i / 2, k = i % 2):
//   analog module at position m:   ADC channel k pressure; PWM output k inlet pump, 2 + k outlet
//                                  pump; DAC channel 4 + k waste valve, 6 + k aux heater SSR
//   digital module at position 2+m: input k main heater temperature (analog count), 2 + k supply
//                                  float, 4 + k flush float, 6 + k lift up, 8 + k lift wipe,
//                                  10 + k lift down, 12 + k home, 14 + k limit switch;
//                                  output k main heater SSR, 2 + k bypass valve
//   controller: analog input i fluid temperature, i + 4 aux heater temperature; relay i carries
//               the heater supply of station i
// Print bar n (stations' switch inputs of station n - 1) follows stepper axis 2n - 1 (lift) and
// 2n (tray).
#pragma once

#include <cstdint>
#include <string>

#include "sim/plant/plant.h"

namespace sim {

class SimulatedMachine {
 public:
  explicit SimulatedMachine(const PlantParams& params);
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // Follows the controller clock from now on.
  void attachToClock();
  void detachFromClock();

  // Steps the plant up to `nowMs` and refreshes the sensors.
  void update(uint64_t nowMs);
  // Writes the sensor counts and switch levels again (after a controller reset cleared the
  // controller's own inputs).
  void publishSensors();

  Plant& plant() { return plant_; }
  const Plant& plant() const { return plant_; }

  // The drives the plant saw in the last update, per station (for records and the endpoint).
  const StationInputs& inputs(int station) const { return plant_.station(station).inputs; }
  bool relayClosed(int station) const;

 private:
  void gatherInputs();
  Plant plant_;
  uint64_t lastMs_ = 0;
  bool started_ = false;
  int listener_ = 0;
};

// The one simulated machine the controller's devices are wired to; nullptr until installed.
SimulatedMachine* simulatedMachine();
// Replaces the installed machine and attaches it to the clock.
SimulatedMachine& installSimulatedMachine(const PlantParams& params);
void removeSimulatedMachine();

}  // namespace sim
