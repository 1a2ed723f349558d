#include "protocol/persistence.h"

#include <kvstore_global_api.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/process_image.h"

static_assert(sizeof(double) == 8, "double records are 8 bytes");
static_assert(sizeof(int) == 4, "int records are 4 bytes");

void makeKey(char* dst, size_t dstSize, const char* format, int n) {
  if (!dst || dstSize == 0) return;
  dst[0] = '\0';
  if (!format) return;
  snprintf(dst, dstSize, format, n);
  dst[dstSize - 1] = '\0';
}

void kvSaveDouble(const char* key, const double* value) {
  kv_set(key, value, 8, 0);
}
void kvSaveInt(const char* key, const int* value) {
  kv_set(key, value, 4, 0);
}
void kvSaveInt32(const char* key, const int32_t* value) {
  kv_set(key, value, 4, 0);
}
void kvSaveLong(const char* key, const int32_t* value) {
  kv_set(key, value, 4, 0);
}

void kvSaveCString20(const char* key, const char* text) {
  char record[QELO_TEXT_RECORD_SIZE];
  memset(record, 0, sizeof record);
  if (text) {
    for (size_t k = 0; k < sizeof record - 1 && text[k]; ++k) record[k] = text[k];
  }
  kv_set(key, record, sizeof record, 0);
}

namespace {

// A text record never yields more than its 20 bytes, even without a terminating zero.
std::string loadText(const char* key) {
  char buf[QELO_TEXT_RECORD_SIZE];
  memset(buf, 0, sizeof buf);
  kv_get(key, buf, sizeof buf, nullptr);
  size_t len = 0;
  while (len < sizeof buf && buf[len]) ++len;
  return std::string(buf, len);
}

void loadDouble(const char* key, double* v) {
  kv_get(key, v, 8, nullptr);
}
void loadInt32(const char* key, int32_t* v) {
  kv_get(key, v, 4, nullptr);
}
void loadInt(const char* key, int* v) {
  kv_get(key, v, 4, nullptr);
}

}  // namespace

void Do_kv_get() {
  SystemID = loadText("SystemID");

  loadInt32("IP1_SETUP", &IP1_SETUP);
  loadInt32("IP2_SETUP", &IP2_SETUP);
  loadInt32("IP3_SETUP", &IP3_SETUP);
  loadInt32("IP4_SETUP", &IP4_SETUP);
  loadDouble("PID_I_MULTIPLIER", &PID_I_MULTIPLIER);
  loadDouble("MAX_HEATER_TEMP_C", &MAX_HEATER_TEMP_C);
  loadInt("PIDdt_SETPOINT", &PIDdt_SETPOINT);
  // A record the commands would refuse (written by an older firmware) must not blind the
  // controller from its first scan on.
  if (!validPIDdt(PIDdt_SETPOINT)) PIDdt_SETPOINT = PIDDT_POWER_UP_MS;
  loadDouble("PurgeSpeed_SETPOINT", &PurgeSpeed_SETPOINT);
  loadDouble("FlushSpeed_SETPOINT", &FlushSpeed_SETPOINT);
  loadInt32("GUI_Printbar", &GUI_Printbar);
  loadInt32("GUI_NumStations", &GUI_NumStations);
  loadDouble("PUMP_FLOWRATE", &PUMP_FLOWRATE);
  loadInt32("TrayExtend_SETPOINT", &TrayExtend_SETPOINT);
  loadInt32("TraySpit_SETPOINT", &TraySpit_SETPOINT);
  loadInt32("LiftDown_SETPOINT", &LiftDown_SETPOINT);
  loadInt32("LiftWipe_SETPOINT", &LiftWipe_SETPOINT);

  char key[QELO_KEY_SIZE];
  for (int i = 0; i < NUM_STATIONS; ++i) {
    const int n = i + 1;
    makeKey(key, sizeof key, "Pressure%d_SETPOINT", n);
    loadDouble(key, &Pressure_SETPOINT[i]);
    makeKey(key, sizeof key, "Flow%d_SETPOINT", n);
    loadDouble(key, &Flow_SETPOINT[i]);
    makeKey(key, sizeof key, "FluidTemperature%d_SETPOINT", n);
    loadDouble(key, &FluidTemperature_SETPOINT[i]);
    makeKey(key, sizeof key, "P%d_SETPOINT", n);
    loadDouble(key, &P_SETPOINT[i]);
    makeKey(key, sizeof key, "I%d_SETPOINT", n);
    loadDouble(key, &I_SETPOINT[i]);
    makeKey(key, sizeof key, "PID_TRIM_LO%d_SETPOINT", n);
    loadDouble(key, &PID_TRIM_LO_SETPOINT[i]);
    makeKey(key, sizeof key, "PID_TRIM_HI%d_SETPOINT", n);
    loadDouble(key, &PID_TRIM_HI_SETPOINT[i]);
    makeKey(key, sizeof key, "StationID%d", n);
    StationID[i] = loadText(key);
  }
}
