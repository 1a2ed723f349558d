// Puts the configured machine behind the controller: the expansion chain, the stepper drivers
// and actuators, and the plant coupled to them. Also what a power cut does to them.
#pragma once

#include "twin/machine_config.h"

namespace twin {

void installMachine(const MachineConfig& config);
void removeMachine();

// Power off: the modules fall back to their power-up state (outputs off), the drivers lose
// power. The physics goes on: carriages and rods stay where they are, fluids cool down.
void powerOffMachine();
// Power on: the drivers start again where their carriages and rods stand.
void powerOnMachine();

}  // namespace twin
