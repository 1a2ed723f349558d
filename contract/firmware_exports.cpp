// The firmware side of the twin's table: host-only, linked into the firmware module and left
// out of the controller build.
#include <ArduinoJson.h>
#include <math.h>
#include <string.h>

#include <string>

#include "contract/firmware_contract.h"
#include "app/controller.h"
#include "core/process_image.h"
#include "protocol/reports.h"

namespace {

// The index arrives signed from the other side of the table, so a negative one must be refused as
// well as one past the end; the accessors call this before they touch an array.
bool valid(int32_t station) {
  return station >= 0 && station < NUM_STATIONS;
}

// Copies text into buf, bounded and terminated; returns the full length.
size_t copyOut(const std::string& text, char* buf, size_t size) {
  // The size test also protects size - 1, which would wrap to a huge count at 0. With "STOP" and
  // size 3, "ST" is stored and 4 returned, so a result of size or more tells the caller the text
  // was cut.
  if (buf && size > 0) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return text.size();
}

// The array is a template argument, so each instantiation is a plain function with nothing
// captured and its address fits the table's pointer type.
template <double (&A)[NUM_STATIONS]>
double perStation(int32_t station) {
  return valid(station) ? A[station] : NAN;
}

size_t stationMode(int32_t station, char* text, size_t size) {
  return valid(station) ? copyOut(Station_MODE[station], text, size) : copyOut("", text, size);
}

size_t reportValue(const char* key, char* json, size_t size) {
  JsonDocument doc;
  std::string text;
  // A null key leaves text empty, giving the same result as an unknown key: an empty string and 0.
  if (key) {
    buildReport(doc, key);
    JsonVariantConst v = doc[key];
    if (!v.isNull()) serializeJson(v, text);
  }
  return copyOut(text, json, size);
}

// Initialised by position, so the order must follow the struct's fields: two swapped accessors of
// the same type would still compile. The lambdas capture nothing, which lets them convert to C
// function pointers.
const QeloFirmwareContract kContract = {
    QELO_CONTRACT_VERSION,
    sizeof(QeloFirmwareContract),
    NUM_STATIONS,
    [] { setup(); },
    [] { loop(); },
    perStation<Pressure_SETPOINT>,
    perStation<Pressure_STATE>,
    perStation<InputPumpSpeed_STATE>,
    perStation<OutputPumpSpeed_STATE>,
    perStation<FluidTemperature_SETPOINT>,
    perStation<FluidTemperature_STATE>,
    perStation<AUXHeaterTemperature_SETPOINT>,
    stationMode,
    [] { return PUMP_FLOWRATE; },
    [](double v) { PUMP_FLOWRATE = v; },
    [] { return OVERHEAT; },
    [] { return REBOOT; },
    [](int32_t v) { REBOOT = v; },
    [] { return CLEAR_MEMORY; },
    [](int32_t v) { CLEAR_MEMORY = v; },
    reportValue,
};

}  // namespace

extern "C" const QeloFirmwareContract* qelo_firmware_contract(void) {
  return &kContract;
}
