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
#include "protocol/setting_keys.h"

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
    {key::StationName.format, STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = key::StationName.vars[i]; }},
    {key::StationMode.format, OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = key::StationMode.vars[i]; }},
    {key::Pressure.format, INI | OP,
     [](JsonDocument& d, const char* k, int i) { d[k] = key::Pressure.vars[i]; }},
    {key::Flow.format, INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = key::Flow.vars[i]; }},
    {key::FluidTemperature.format, INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = key::FluidTemperature.vars[i]; }},
    {key::P.format, INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = key::P.vars[i]; }},
    {key::I.format, SYS, [](JsonDocument& d, const char* k, int i) { d[k] = key::I.vars[i]; }},
    {key::TrimLo.format, INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(key::TrimLo.vars[i]); }},
    {key::TrimHi.format, INI | STN,
     [](JsonDocument& d, const char* k, int i) { d[k] = rounded(key::TrimHi.vars[i]); }},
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
    {key::IP1.name, [](JsonDocument& d, const char* k) { d[k] = *key::IP1.var; }},
    {key::IP2.name, [](JsonDocument& d, const char* k) { d[k] = *key::IP2.var; }},
    {key::IP3.name, [](JsonDocument& d, const char* k) { d[k] = *key::IP3.var; }},
    {key::IP4.name, [](JsonDocument& d, const char* k) { d[k] = *key::IP4.var; }},
    {"SoftwareRev", [](JsonDocument& d, const char* k) { d[k] = SoftwareRev; }},
    {key::SystemName.name, [](JsonDocument& d, const char* k) { d[k] = *key::SystemName.var; }},
    {"AlarmStatus", [](JsonDocument& d, const char* k) { d[k] = alarmText(); }},
    {"NumSamples_SETPOINT",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(NumSamples_SETPOINT); }},
    {key::PIDdt.name,
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(*key::PIDdt.var); }},
    {key::Puller.name,
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(*key::Puller.var); }},
    {key::Reboot.name, [](JsonDocument& d, const char* k) { d[k] = *key::Reboot.var; }},
    {key::MaxHeaterTemp.name,
     [](JsonDocument& d, const char* k) { d[k] = *key::MaxHeaterTemp.var; }},
    {key::PIDIMultiplier.name,
     [](JsonDocument& d, const char* k) { d[k] = *key::PIDIMultiplier.var; }},
    {key::ClearMemory.name, [](JsonDocument& d, const char* k) { d[k] = *key::ClearMemory.var; }},
    {key::Overheat.name, [](JsonDocument& d, const char* k) { d[k] = *key::Overheat.var; }},
    {key::GuiPrintbar.name, [](JsonDocument& d, const char* k) { d[k] = *key::GuiPrintbar.var; }},
    {key::GuiNumStations.name,
     [](JsonDocument& d, const char* k) { d[k] = *key::GuiNumStations.var; }},
    {key::Clock.name, [](JsonDocument& d, const char* k) { d[k] = *key::Clock.var; }},
    {key::PurgeSpeed.name, [](JsonDocument& d, const char* k) { d[k] = *key::PurgeSpeed.var; }},
    {key::FlushSpeed.name, [](JsonDocument& d, const char* k) { d[k] = *key::FlushSpeed.var; }},
    {key::PumpFlowrate.name, [](JsonDocument& d, const char* k) { d[k] = *key::PumpFlowrate.var; }},
    {key::TrayExtend.name, [](JsonDocument& d, const char* k) { d[k] = *key::TrayExtend.var; }},
    {key::TraySpit.name, [](JsonDocument& d, const char* k) { d[k] = *key::TraySpit.var; }},
    {key::LiftDown.name, [](JsonDocument& d, const char* k) { d[k] = *key::LiftDown.var; }},
    {key::LiftWipe.name, [](JsonDocument& d, const char* k) { d[k] = *key::LiftWipe.var; }},
    {"StepperPos1_STATE",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(stepperGetPosition(1)); }},
    {"StepperPos2_STATE",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(stepperGetPosition(2)); }},
    {"StepperPos3_STATE",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(stepperGetPosition(3)); }},
    {"StepperPos4_STATE",
     [](JsonDocument& d, const char* k) { d[k] = static_cast<int32_t>(stepperGetPosition(4)); }},
};

const size_t kStationKeyCount = sizeof kStationKeys / sizeof kStationKeys[0];
// The longest per-station key with its terminator, and room to spare.
const size_t kStationKeyTextSize = 32;

// Every per-station key text, built once. A JSON document may keep a key it is given as a
// `const char*` by pointer until it is serialised (ArduinoJson 7.0 to 7.2 do; later releases
// copy it), so every key a report hands its document must outlive the report.
char stationKeyText[kStationKeyCount][NUM_STATIONS][kStationKeyTextSize];
bool stationKeyTextBuilt = false;

const char* stationKey(size_t k, int i) {
  if (!stationKeyTextBuilt) {
    for (size_t j = 0; j < kStationKeyCount; ++j) {
      for (int n = 0; n < NUM_STATIONS; ++n) {
        makeKey(stationKeyText[j][n], kStationKeyTextSize, kStationKeys[j].format, n + 1);
      }
    }
    stationKeyTextBuilt = true;
  }
  return stationKeyText[k][i];
}

// Exact equality; the first character settles most mismatches before the whole compare.
bool isText(const std::string& selector, const char* text) {
  return selector[0] == text[0] && selector == text;
}

uint8_t groupsOf(const std::string& selector) {
  if (isText(selector, "ALL")) return OP | STN | INI | SYS | PB;
  if (isText(selector, "OP_SETTINGS")) return OP;
  if (isText(selector, "STN_SETTINGS")) return STN;
  if (isText(selector, "INI_SETTINGS")) return INI;
  if (isText(selector, "SYS_SETTINGS")) return SYS;
  if (isText(selector, "PB_STATES")) return PB;
  return 0;
}

}  // namespace

void buildReport(JsonDocument& doc, const std::string& selector) {
  const uint8_t groups = groupsOf(selector);
  doc.clear();

  if (groups) {
    // No group is named like a key, so a group selects by membership alone.
    for (int i = 0; i < NUM_STATIONS; ++i) {
      for (size_t k = 0; k < kStationKeyCount; ++k) {
        if (kStationKeys[k].groups & groups) kStationKeys[k].add(doc, stationKey(k, i), i);
      }
    }
  } else {
    // A selector names at most one key, and then the selector is that key's text (which does
    // not outlive the report: the document is given the table's copy).
    for (size_t k = 0; k < kStationKeyCount; ++k) {
      const int n = stationOfKey(selector.data(), selector.size(), kStationKeys[k].format);
      if (n == 0) continue;
      kStationKeys[k].add(doc, stationKey(k, n - 1), n - 1);
      break;
    }
  }
  for (const SystemKey& sk : kSystemKeys) {
    if ((groups & SYS) || isText(selector, sk.name)) sk.add(doc, sk.name);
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
