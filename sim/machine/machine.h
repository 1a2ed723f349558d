// The simulated machine behind the controller: the expansion chain, the stepper drivers and
// actuators, the plant, and the cabling between them. On every move of the controller clock it
// steps the drivers, takes the actuator drives from the expansion modules, the controller's
// relays and the stepper drivers, steps the physics, and puts the sensor counts and switch
// levels back on the modules' inputs and the controller's analog inputs.
//
// Which module channel, controller input or relay each drive and sensor of a station uses, and
// which stepper axes each print bar follows, is the cable plan of config/QELO_WIRING.h.
//
// The controller's buses hold one device per address, so the machine built (or refitted) last
// is the one the controller reaches. The twin uses sim::machine(); a test may build its own:
//
//   sim::Machine m(sim::MachineConfig{});   // fitted, wired and following the clock
//   m.chain().remove(1);                     // analog module 1 drops off the bus
//   m.powerOff();  host::advance(1000);  m.powerOn();
#pragma once

#include <cstdint>
#include <memory>

#include "sim/expansion/chain.h"
#include "sim/motion/motion_machine.h"
#include "sim/plant/plant.h"

namespace sim {

struct MachineConfig {
  ExpansionLayout layout = defaultExpansionLayout();
  MotionMachineConfig motion = defaultMotionMachineConfig();
  PlantParams plant;
  // The controller's real-time clock at power-up on the virtual clock, seconds since 1970 (UTC):
  // 2026-01-01 00:00:00. The real clock starts it at the host's time.
  int64_t rtcStartS = 1767225600;
};

class Machine {
 public:
  // Nothing fitted and the plant not wired: parts are fitted one by one (test fixtures).
  Machine();
  // Everything of `config` fitted, the plant wired.
  explicit Machine(const MachineConfig& config);
  // Off the buses and the clock.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Replaces every part with fresh ones from `config` and wires the plant.
  void install(const MachineConfig& config);
  // Takes every part off the buses and unwires the plant.
  void clear();

  // Power off: the modules fall back to their power-up state (outputs off), the drivers lose
  // power. The physics goes on: carriages and rods stay where they are, fluids cool down.
  void powerOff();
  // Power on: the drivers start again where their carriages and rods stand.
  void powerOn();

  // Expansion modules at chain positions 0..4.
  ExpansionChain& chain() { return chain_; }
  const ExpansionChain& chain() const { return chain_; }

  // Stepper drivers and actuators; the device of axis 1..8 or actuator 1..4, nullptr when not
  // fitted (or powered off).
  void fitMotion(const MotionMachineConfig& config);
  void removeMotion();
  TicDevice* tic(int axis) const { return motion_.tic(axis); }
  SmcDevice* actuator(int actuator) const { return motion_.actuator(actuator); }

  // The plant follows the clock only while wired; unwired, the inputs stay where a test puts
  // them.
  void wirePlant(const PlantParams& params);
  void unwirePlant();
  bool plantWired() const { return plantWired_; }
  Plant& plant() { return *plant_; }
  const Plant& plant() const { return *plant_; }

  // Steps the drivers and (when wired) the plant up to `nowMs` and refreshes the sensors.
  void update(uint64_t nowMs);
  // Writes the sensor counts and switch levels again (after a controller reset cleared the
  // controller's own inputs).
  void publishSensors();

  // Takes the drives from the controller's outputs as they stand now, without stepping the plant:
  // a scan that spent its time in delays wrote its last outputs after the last step.
  void refreshInputs();

  // The drives the plant saw in the last update, per station (for records and the endpoint).
  const StationInputs& inputs(int station) const { return plant_->station(station).inputs; }
  bool relayClosed(int station) const;

 private:
  void gatherInputs();

  ExpansionChain chain_;
  MotionDevices motion_;
  MotionMachineConfig offMotion_;  // the drivers to fit again at power on
  bool motionOff_ = false;
  std::unique_ptr<Plant> plant_;
  bool plantWired_ = false;
  uint64_t lastMs_ = 0;
  int listener_ = 0;
};

// The machine the twin and the test fixtures put behind the controller.
Machine& machine();

}  // namespace sim
