#include <Arduino.h>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "core/station_mode_table.h"
#include "process/QELO_PROCESS.h"

namespace {

const double kDrainInletSpeed = 50.0;  // %
const double kFullSpeed = 100.0;       // % of the drain outlet and the manual pump modes
const double kValveOpenVolts = 10.0;   // waste valve and aux heater relay on
const double kOffVolts = 0.0;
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
  Station_MODE[i] = modes::word(modes::Stop);
}

void auxHeaterTest(int i) {
  for (int n = 0; n < kTestPulses; ++n) {
    auxHeaterSSR[i].write(kValveOpenVolts);
    delay(kTestPulseHalfMs);
    auxHeaterSSR[i].write(kOffVolts);
    delay(kTestPulseHalfMs);
  }
  Station_MODE[i] = modes::word(modes::Stop);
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

  switch (modes::of(Station_MODE[i])) {
    case modes::Purge:
      Do_Purge(i);
      break;
    case modes::Flush:
      Do_Flush(i);
      break;
    case modes::Drain:
      Do_Drain(i);
      break;
    case modes::Inlet:
      pumpIN[i].write(kFullSpeed);
      break;
    case modes::Outlet:
      pumpOUT[i].write(kFullSpeed);
      break;
    case modes::WasteValve:
      wasteValve[i].write(kValveOpenVolts);
      break;
    case modes::MainHeaterTest:
      mainHeaterTest(i);
      break;
    case modes::AuxHeaterTest:
      auxHeaterTest(i);
      break;
    default:  // "STOP", any text the table does not hold, and RUN, which the scan runs instead
      stopStation(i);
      break;
  }

  // No heater stays on outside RUN, and RUN starts from the aux setpoint just above the fluid's.
  auxHeaterSSR[i].write(kOffVolts);
  mainHeaterSSR[i].write(0);
  AUXHeaterTemperature_SETPOINT[i] = FluidTemperature_SETPOINT[i] + AUX_SETPOINT_OFFSET_C;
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
