#include "core/channel_map.h"
#include "core/process_image.h"
#include "core/station_mode_table.h"
#include "process/QELO_PROCESS.h"

namespace {

const double kHeaterTempMin = 0.0;
const double kHeaterTempMax = 100.0;
const double kOverheatMargin = 20.0;  // trip this far above the heater limit, °C

// Readings at or above the invalid marker say nothing about temperature.
bool overheated(double t, double limit) {
  return t > limit && t < QELO_INVALID_READING;
}

}  // namespace

void Do_HeaterWatchdog() {
  if (MAX_HEATER_TEMP_C > kHeaterTempMax) MAX_HEATER_TEMP_C = kHeaterTempMax;
  if (MAX_HEATER_TEMP_C < kHeaterTempMin) MAX_HEATER_TEMP_C = kHeaterTempMin;
  const double limit = MAX_HEATER_TEMP_C + kOverheatMargin;

  bool anyRunning = false;
  for (int i = 0; i < NUM_STATIONS; ++i) {
    if (overheated(MainHeaterTemperature_STATE[i], limit) ||
        overheated(AUXHeaterTemperature_STATE[i], limit)) {
      OVERHEAT = 1;  // latched: only a command clears it
    }
    if (modes::does(Station_MODE[i], modes::kRegulates)) anyRunning = true;
  }

  // The four relays feed the heaters together: closed only while something runs and no
  // overheat is latched.
  const int relay = (OVERHEAT != 1 && anyRunning) ? 1 : 0;
  for (int k = 0; k < NUM_STATIONS; ++k) heaterWatchdogRELAY[k].write(relay);
}
