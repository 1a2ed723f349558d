// The one table through which the twin reaches the firmware module: C-linkage entry points and
// named, typed accessors, with a version the twin checks when it loads the module.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Raise on every change of the table's layout or of an accessor's meaning.
#define QELO_CONTRACT_VERSION 1u
// The module's only looked-up name: a C function returning the table.
#define QELO_CONTRACT_SYMBOL "qelo_firmware_contract"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QeloFirmwareContract {
  uint32_t version;  // QELO_CONTRACT_VERSION of the module
  uint32_t size;     // sizeof(QeloFirmwareContract) of the module
  int32_t stations;  // NUM_STATIONS

  // The program model: setup() once, then loop() forever.
  void (*setup)(void);
  void (*loop)(void);

  // Process image per station (index 0 .. stations - 1); NaN for any other index.
  double (*pressureSetpoint)(int32_t station);
  double (*pressureState)(int32_t station);
  double (*inputPumpSpeedState)(int32_t station);
  double (*outputPumpSpeedState)(int32_t station);
  double (*fluidTemperatureSetpoint)(int32_t station);
  double (*fluidTemperatureState)(int32_t station);
  double (*auxHeaterTemperatureSetpoint)(int32_t station);
  // Station_MODE, copied into text (always terminated when size > 0); returns its full length,
  // 0 for another index.
  size_t (*stationMode)(int32_t station, char* text, size_t size);

  // Scalars and one-shot flags.
  double (*pumpFlowrate)(void);
  void (*setPumpFlowrate)(double value);
  int32_t (*overheat)(void);
  int32_t (*reboot)(void);
  void (*setReboot)(int32_t value);
  int32_t (*clearMemory)(void);
  void (*setClearMemory)(int32_t value);

  // Any report key ("Pressure1_STATE", "SystemID", ...) as {"GET":key} would report it, as
  // compact JSON text, built without sending anything; copied into json (always terminated when
  // size > 0). Returns the full length of the text, 0 when no report holds the key.
  size_t (*reportValue)(const char* key, char* json, size_t size);
} QeloFirmwareContract;

typedef const QeloFirmwareContract* (*QeloFirmwareContractFn)(void);

// Exported by the firmware module (and by the firmware library that tests link).
const QeloFirmwareContract* qelo_firmware_contract(void);

#ifdef __cplusplus
}
#endif
