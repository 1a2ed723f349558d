#include "core/channel_map.h"
#include "core/process_image.h"
#include "process/QELO_PROCESS.h"

namespace {

// A scaled temperature below zero means a broken or disconnected probe.
double validTemperature(float t) {
  return t < 0.0f ? QELO_INVALID_READING : t;
}

}  // namespace

void Do_Read_Sensors(int i) {
  // Every station's readings go invalid with the first analog module, stations 2 and 3
  // included: without it there is no pressure or temperature reading worth trusting.
  if (!myAnalogExpansion[0]) {
    FluidTemperature_STATE[i] = QELO_INVALID_READING;
    AUXHeaterTemperature_STATE[i] = QELO_INVALID_READING;
    MainHeaterTemperature_STATE[i] = QELO_INVALID_READING;
    Pressure_STATE[i] = QELO_INVALID_READING;
    return;
  }

  // Flow is estimated from the commanded pump speeds; nothing measures it.
  InputPumpSpeed_STATE[i] = PUMP_FLOWRATE * pumpIN[i].speed / 100;
  OutputPumpSpeed_STATE[i] = PUMP_FLOWRATE * pumpOUT[i].speed / 100;

  LiftUpSwitch_STATE[i] = liftUpSwitch[i].read();
  LiftWipeSwitch_STATE[i] = liftWipeSwitch[i].read();
  LiftDownSwitch_STATE[i] = liftDownSwitch[i].read();
  StepperHomeSwitch_STATE[i] = stepperHomeSwitch[i].read();
  StepperLimitSwitch_STATE[i] = stepperLimitSwitch[i].read();

  bypassValve_STATE[i] = bypassValve[i].state;

  // Calibration points in raw counts, high count first for the temperatures.
  MainHeaterTemperature_STATE[i] =
      validTemperature(myMap(mainHeaterThermocouple[i].read(), 820, 725, 41, 4));
  FluidTemperature_STATE[i] = validTemperature(myMap(fluidThermistor[i].read(), 228, 64, 37, 2));
  AUXHeaterTemperature_STATE[i] =
      validTemperature(myMap(auxHeaterThermocouple[i].read(), 128, 119, 22, 4));
  // Pressure is stored as scaled; the loop judges its range.
  Pressure_STATE[i] = myMap(pressureSensor[i].read(), 16149, 17896, 0, 135);
}
