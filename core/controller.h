// Start-up, scan cycle and the station state machine.
#pragma once

#include <string>

void setup();
void loop();
void Do_StateMachine();
std::string buildSoftwareRev();
