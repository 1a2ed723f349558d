/*
 * Installs, removes and power-cycles the simulated hardware. The motion configuration is kept in
 * one static copy, which powerOffMachine updates with the current positions and powerOnMachine
 * installs again. So installMachine has to run before a power cycle.
 */
#include "twin/machine_setup.h"

#include "platform/host/expansion.h"
#include "sim/expansion/chain.h"
#include "sim/machine/simulated_machine.h"
#include "sim/motion/motion_machine.h"

namespace twin {
namespace {

sim::MotionMachineConfig& motionConfig() {
  static sim::MotionMachineConfig c;
  return c;
}

}  // namespace

void installMachine(const MachineConfig& config) {
  sim::expansionChain().setLayout(config.layout);
  motionConfig() = config.motion;
  sim::installMotionMachine(config.motion);
  sim::installSimulatedMachine(config.plant);
}

void removeMachine() {
  sim::removeSimulatedMachine();
  sim::removeMotionMachine();
}

void powerOffMachine() {
  for (int p = 0; p < host::kExpansionPositions; ++p) {
    if (sim::SimModule* m = sim::expansionChain().module(p)) m->reset();
  }
  // A reference to the stored copy, written while the devices can still be looked up. Device
  // numbers start at 1, array slots at 0: device 1 fills tic[0].
  sim::MotionMachineConfig& c = motionConfig();
  for (int i = 0; i < sim::kTicCount; ++i) {
    if (sim::TicDevice* t = sim::simTic(i + 1)) c.tic[i].startTravel = t->travel();
  }
  for (int i = 0; i < sim::kActuatorCount; ++i) {
    if (sim::SmcDevice* a = sim::simActuator(i + 1)) c.actuator[i].startRod = a->rod();
  }
  sim::removeMotionMachine();
}

void powerOnMachine() {
  sim::installMotionMachine(motionConfig());
  if (sim::SimulatedMachine* m = sim::simulatedMachine()) m->publishSensors();
}

}  // namespace twin
