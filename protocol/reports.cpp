#include "protocol/reports.h"

#include <math.h>
#include <string.h>

#include <string>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "motion/QELO_STEPPER_R1.h"
#include "protocol/dispatch.h"
#include "protocol/json_values.h"
#include "protocol/persistence.h"
#include "protocol/replies.h"

int32_t safeRoundedJsonState(double v, int32_t fallback) {
  if (isnan(v) || isinf(v)) return fallback;
  if (v > 2147483647.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  return v >= 0 ? static_cast<int32_t>(v + 0.5) : static_cast<int32_t>(v - 0.5);
}

namespace {

enum Group : uint8_t { OP = 1, STN = 2, INI = 4, SYS = 8, PB = 16 };

// Sources are read only when their key is selected, so a narrow report costs no bus traffic.
typedef void (*StationSource)(JsonDocument& doc, const char* key, int i);
typedef void (*SystemSource)(JsonDocument& doc, const char* key);

struct StationKey {
  const char* format;
  uint8_t groups;
  StationSource add;
};

struct SystemKey {
  const char* name;
  SystemSource add;
};

int32_t rounded(double v) {
  return safeRoundedJsonState(v);
}

const StationKey kStationKeys[] = {
    {"StationID%d", STN, [](JsonDocument& d, const char* k, int i) { d[k] = StationID[i]; }},
    {"Station%d_MODE", OP, [](JsonDocument& d, const char* k, int i) { d[k] = Station_MODE[i]; }},
    {"Pressure%d_SETPOINT", INI | OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = Pressure_SETPOINT[i]; }},
    {"Flow%d_SETPOINT", INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = Flow_SETPOINT[i]; }},
    {"FluidTemperature%d_SETPOINT", INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = FluidTemperature_SETPOINT[i]; }},
    {"P%d_SETPOINT", INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = P_SETPOINT[i]; }},
    {"I%d_SETPOINT", SYS, [](JsonDocument& d, const char* k, int i) { d[k] = I_SETPOINT[i]; }},
    {"PID_TRIM_LO%d_SETPOINT", INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(PID_TRIM_LO_SETPOINT[i]); }},
    {"PID_TRIM_HI%d_SETPOINT", INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(PID_TRIM_HI_SETPOINT[i]); }},
    {"Pressure%d_STATE", OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(Pressure_STATE[i]); }},
    {"InputPumpSpeed%d_STATE", OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(InputPumpSpeed_STATE[i]); }},
    {"OutputPumpSpeed%d_STATE", OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(OutputPumpSpeed_STATE[i]); }},
    {"AUXHeaterTemperature%d_STATE", OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(AUXHeaterTemperature_STATE[i]); }},
    {"FluidTemperature%d_STATE", OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(FluidTemperature_STATE[i]); }},
    {"AUXHeater%d_STATE", OP,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(auxHeaterSSR[i].state);
     }},
    {"MainHeaterTemperature%d_STATE", OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(MainHeaterTemperature_STATE[i]); }},
    {"MainHeater%d_STATE", OP,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(mainHeaterSSR[i].state);
     }},
    {"LiftUpSwitch%d_STATE", PB,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(liftUpSwitch[i].read());
     }},
    {"LiftWipeSwitch%d_STATE", PB,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(liftWipeSwitch[i].read());
     }},
    {"LiftDownSwitch%d_STATE", PB,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(liftDownSwitch[i].read());
     }},
    {"StepperHomeSwitch%d_STATE", PB,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(stepperHomeSwitch[i].read());
     }},
    {"StepperLimitSwitch%d_STATE", PB,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(stepperLimitSwitch[i].read());
     }},
    {"bypassValve%d_STATE", PB,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(bypassValve[i].state);
     }},
    {"LiftPos%d_STATE", PB,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(stepperGetPosition(printbarAxis[i].lift));
     }},
    {"TrayPos%d_STATE", PB,
     [](JsonDocument& d, const char* k, int i) {
       d[k] = static_cast<int32_t>(stepperGetPosition(printbarAxis[i].tray));
     }},
};

// AlarmStatus is a fixed buffer; it is never read beyond its size.
std::string alarmText() {
  size_t n = 0;
  while (n < sizeof AlarmStatus && AlarmStatus[n]) ++n;
  return std::string(AlarmStatus, n);
}

const SystemKey kSystemKeys[] = {
    {"IP1_SETUP", [](JsonDocument& d, const char* k) { d[k] = IP1_SETUP; }},
    {"IP2_SETUP", [](JsonDocument& d, const char* k) { d[k] = IP2_SETUP; }},
    {"IP3_SETUP", [](JsonDocument& d, const char* k) { d[k] = IP3_SETUP; }},
    {"IP4_SETUP", [](JsonDocument& d, const char* k) { d[k] = IP4_SETUP; }},
    {"SoftwareRev", [](JsonDocument& d, const char* k) { d[k] = SoftwareRev; }},
    {"SystemID", [](JsonDocument& d, const char* k) { d[k] = SystemID; }},
    {"AlarmStatus", [](JsonDocument& d, const char* k) { d[k] = alarmText(); }},
    {"NumSamples_SETPOINT",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(NumSamples_SETPOINT); }},
    {"PIDdt_SETPOINT",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(PIDdt_SETPOINT); }},
    {"PULLER", [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(PULLER); }},
    {"REBOOT", [](JsonDocument& d, const char* k) { d[k] = REBOOT; }},
    {"MAX_HEATER_TEMP_C", [](JsonDocument& d, const char* k) { d[k] = MAX_HEATER_TEMP_C; }},
    {"PID_I_MULTIPLIER", [](JsonDocument& d, const char* k) { d[k] = PID_I_MULTIPLIER; }},
    {"CLEAR_MEMORY", [](JsonDocument& d, const char* k) { d[k] = CLEAR_MEMORY; }},
    {"OVERHEAT", [](JsonDocument& d, const char* k) { d[k] = OVERHEAT; }},
    {"GUI_Printbar", [](JsonDocument& d, const char* k) { d[k] = GUI_Printbar; }},
    {"GUI_NumStations", [](JsonDocument& d, const char* k) { d[k] = GUI_NumStations; }},
    {"RTC_SETUP", [](JsonDocument& d, const char* k) { d[k] = RTC_SETUP; }},
    {"PurgeSpeed_SETPOINT", [](JsonDocument& d, const char* k) { d[k] = PurgeSpeed_SETPOINT; }},
    {"FlushSpeed_SETPOINT", [](JsonDocument& d, const char* k) { d[k] = FlushSpeed_SETPOINT; }},
    {"PUMP_FLOWRATE", [](JsonDocument& d, const char* k) { d[k] = PUMP_FLOWRATE; }},
    {"TrayExtend_SETPOINT", [](JsonDocument& d, const char* k) { d[k] = TrayExtend_SETPOINT; }},
    {"TraySpit_SETPOINT", [](JsonDocument& d, const char* k) { d[k] = TraySpit_SETPOINT; }},
    {"LiftDown_SETPOINT", [](JsonDocument& d, const char* k) { d[k] = LiftDown_SETPOINT; }},
    {"LiftWipe_SETPOINT", [](JsonDocument& d, const char* k) { d[k] = LiftWipe_SETPOINT; }},
    {"StepperPos1_STATE",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(stepperGetPosition(1)); }},
    {"StepperPos2_STATE",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(stepperGetPosition(2)); }},
    {"StepperPos3_STATE",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(stepperGetPosition(3)); }},
    {"StepperPos4_STATE",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(stepperGetPosition(4)); }},
};

uint8_t groupsOf(const std::string& selector) {
  if (selector == "ALL") return OP | STN | INI | SYS | PB;
  if (selector == "OP_SETTINGS") return OP;
  if (selector == "STN_SETTINGS") return STN;
  if (selector == "INI_SETTINGS") return INI;
  if (selector == "SYS_SETTINGS") return SYS;
  if (selector == "PB_STATES") return PB;
  return 0;
}

}  // namespace

void buildReport(JsonDocument& doc, const std::string& selector) {
  const uint8_t groups = groupsOf(selector);
  doc.clear();

  char key[QELO_KEY_SIZE];
  for (int i = 0; i < NUM_STATIONS; ++i) {
    for (const StationKey& sk : kStationKeys) {
      makeKey(key, sizeof key, sk.format, i + 1);
      if ((sk.groups & groups) || selector == key) sk.add(doc, key, i);
    }
  }
  for (const SystemKey& sk : kSystemKeys) {
    if ((groups & SYS) || selector == sk.name) sk.add(doc, sk.name);
  }

  if (doc.overflowed()) {
    doc.clear();
    doc["JSON_ERROR"] = "OVERFLOW";
    doc["JSON_CAPACITY"] = static_cast<int32_t>(JSON_BUFFER_SIZE);
    doc["JSON_USAGE"] = 0;
  }
}

void Do_Report(JsonDocument& doc) {
  JsonVariantConst get;
  if (!hasMember(doc, "GET", &get)) return;
  buildReport(doc, jsonToText(get));
  sendReport(doc);
}
