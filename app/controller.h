// Start-up, scan cycle and the station state machine.
#pragma once

#include <string>

// The core's main() calls these by their C names.
extern "C" {
void setup(void);
void loop(void);
}
void Do_StateMachine();
std::string buildSoftwareRev();
