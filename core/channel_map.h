// The expansion modules and the I/O channel objects of the process image, and initArrays(),
// the wiring of the machine: which module channel each station's sensors and actuators use.
#pragma once

#include <OptaBlue.h>

#include "config/QELO_CONFIG.h"
#include "io/QELO_CLASSES.h"
#include "io/expansion_modules.h"

// Sensors.
extern adcInput_ANALOG_EXP pressureSensor[NUM_STATIONS];
extern analogInput fluidThermistor[NUM_STATIONS];
extern analogInput auxHeaterThermocouple[NUM_STATIONS];
extern adcInput_DIGITAL_EXP mainHeaterThermocouple[NUM_STATIONS];

// Pumps, valves and heaters.
extern solenoidPump_EXP pumpIN[NUM_STATIONS];
extern solenoidPump_EXP pumpOUT[NUM_STATIONS];
extern pwmPump_EXP sprayPump[NUM_STATIONS];
extern pwmPump_EXP drainPump[NUM_STATIONS];
extern dacOutput_EXP wasteValve[NUM_STATIONS];
extern dacOutput_EXP auxHeaterSSR[NUM_STATIONS];
extern digitalOutput_EXP mainHeaterSSR[NUM_STATIONS];
extern digitalOutput_EXP bypassValve[NUM_STATIONS];
extern relayOutput heaterWatchdogRELAY[NUM_STATIONS];

// Print-bar switches and float switches.
extern digitalInput_EXP liftUpSwitch[NUM_STATIONS];
extern digitalInput_EXP liftWipeSwitch[NUM_STATIONS];
extern digitalInput_EXP liftDownSwitch[NUM_STATIONS];
extern digitalInput_EXP stepperHomeSwitch[NUM_STATIONS];
extern digitalInput_EXP stepperLimitSwitch[NUM_STATIONS];
extern digitalInput_EXP supplyFloat[NUM_STATIONS];
extern digitalInput_EXP flushFloat[NUM_STATIONS];

// Binds every channel object to its module and channel, presets the spray and drain pump
// timings and sets the averaging lengths. Call once, after the expansion modules are bound.
void initArrays();

// Binds module objects found absent when the modules were bound, once the expansion controller
// has picked the module up (it looks for newly attached modules in update()). The module's
// channels are configured as at start-up and every output on it is sent again with the value the
// controller holds, so a module that missed start-up drives what the controller commands (a
// stopped station's heater and pumps off) and its readings come in. A bound module that stops
// answering and comes back on its old address keeps its channels and what it drove: only the pump
// speeds commanded while it was away are sent, and the digital outputs again. Call on every scan
// cycle, after OptaController.update().
void bindLateModules();
