#include <Arduino.h>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "process/QELO_PROCESS.h"

namespace {

const double kDrainInletSpeed = 50.0;  // %
const double kFullSpeed = 100.0;       // % of the drain outlet and the manual pump modes
const double kValveOpenVolts = 10.0;   // waste valve and aux heater relay on
const double kOffVolts = 0.0;
const double kAuxSetpointOffset = 3.0;  // aux heater setpoint above the fluid setpoint, °C
const uint32_t kTestPulseHalfMs = 500;
const int kTestPulses = 3;

// Blocks the scan cycle for kTestPulses * 2 * kTestPulseHalfMs; well inside the watchdog.
void mainHeaterTest(int i) {
  for (int n = 0; n < kTestPulses; ++n) {
    mainHeaterSSR[i].write(1);
    delay(kTestPulseHalfMs);
    mainHeaterSSR[i].write(0);
    delay(kTestPulseHalfMs);
  }
  Station_MODE[i] = "STOP";
}

void auxHeaterTest(int i) {
  for (int n = 0; n < kTestPulses; ++n) {
    auxHeaterSSR[i].write(kValveOpenVolts);
    delay(kTestPulseHalfMs);
    auxHeaterSSR[i].write(kOffVolts);
    delay(kTestPulseHalfMs);
  }
  Station_MODE[i] = "STOP";
}

void stopStation(int i) {
  pumpIN[i].write(0.0);
  pumpOUT[i].write(0.0);
  bypassValve[i].write(0);
  // The pressure loop's start-up phase counts from the last scan spent in plain stop.
  StartupTimer[i].reset();
  auxHeaterSSR[i].write(kOffVolts);
  mainHeaterSSR[i].write(0);
  wasteValve[i].write(kOffVolts);
}

}  // namespace

void Do_Run(int i) {
  Compute_PIG(i);
  Do_Heater_Control(i);
}

void Do_Stop(int i) {
  Reset_PIG(i);

  const std::string& mode = Station_MODE[i];
  if (mode == "PURGE") {
    Do_Purge(i);
  } else if (mode == "FLUSH") {
    Do_Flush(i);
  } else if (mode == "DRAIN") {
    Do_Drain(i);
  } else if (mode == "I") {
    pumpIN[i].write(kFullSpeed);
  } else if (mode == "O") {
    pumpOUT[i].write(kFullSpeed);
  } else if (mode == "V") {
    wasteValve[i].write(kValveOpenVolts);
  } else if (mode == "MHTR") {
    mainHeaterTest(i);
  } else if (mode == "AHTR") {
    auxHeaterTest(i);
  } else {
    stopStation(i);
  }

  // No heater stays on outside RUN, and RUN starts from the aux setpoint just above the fluid's.
  auxHeaterSSR[i].write(kOffVolts);
  mainHeaterSSR[i].write(0);
  AUXHeaterTemperature_SETPOINT[i] = FluidTemperature_SETPOINT[i] + kAuxSetpointOffset;
}

void Do_Purge(int i) {
  Reset_PIG(i);
  pumpIN[i].write(Pressure_STATE[i] < MAX_PRESSURE ? PurgeSpeed_SETPOINT : 0.0);
  pumpOUT[i].write(0.0);
}

void Do_Flush(int i) {
  Reset_PIG(i);
  pumpIN[i].write(Pressure_STATE[i] < MAX_PRESSURE ? FlushSpeed_SETPOINT : 0.0);
  pumpOUT[i].write(FlushSpeed_SETPOINT);
  bypassValve[i].write(1);
}

void Do_Drain(int i) {
  pumpIN[i].write(kDrainInletSpeed);
  pumpOUT[i].write(kFullSpeed);
  wasteValve[i].write(kValveOpenVolts);
}
