// The station modes: the texts a station's mode takes in the process image (Station%d_MODE) and
// what each makes the station do. The scan cycle, the station logic and the settings check act
// on these entries; the protocol reference, the twin's campaigns and safety rules and the panel
// read the same table. A text that is none of them acts as "STOP".
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

namespace modes {

// The modes, in the order of the table (and of the protocol reference).
enum StationMode : uint8_t {
  Run,
  Stop,
  Purge,
  Flush,
  Drain,
  Inlet,
  Outlet,
  WasteValve,
  MainHeaterTest,
  AuxHeaterTest,
  Count,
  // A text that is none of the above: the station acts as in "STOP".
  Unknown = Count
};

// What a mode does, as flags (none: every pump, valve and heater of the station off).
// The pressure loop drives both pumps and the heater controls drive the heaters.
const uint8_t kRegulates = 1;
// The inlet pump runs at a set speed while the pressure reading is below MAX_PRESSURE.
const uint8_t kFeedsToLimit = 2;
// Some pump, valve or heater of the station is driven.
const uint8_t kDrives = 4;
// A heater test: three pulses within the scan, then the mode goes back to "STOP".
const uint8_t kPulseTest = 8;

struct ModeRow {
  StationMode mode;
  const char* word;  // the text in the process image and on the wire
  uint8_t does;      // the flags above
  // What the station does, for the protocol reference; RUN's %u is the start-up phase in
  // seconds (StartupTimer_SETUP).
  const char* doc;
};

// The rows, as a class template's static member: one definition for the whole program, so that
// every translation unit shares the table and its word list (and their addresses).
template <typename = void>
struct Table {
  static constexpr ModeRow rows[Count] = {
      {Run, "RUN", kRegulates | kDrives,
       "pressure loop and heaters: a start-up phase of %u s (inlet pump at the flow setpoint, "
       "outlet at a quarter of it), then the PI trim of the outlet pump against the pressure "
       "setpoint, integral only beyond ±3 pu of it; main heater on/off on the fluid temperature, "
       "aux heater on its adapted setpoint"},
      {Stop, "STOP", 0,
       "both pumps off, bypass valve closed, waste valve 0 V, heaters off; the start-up phase "
       "starts again from here"},
      {Purge, "PURGE", kFeedsToLimit | kDrives,
       "inlet pump at PurgeSpeed_SETPOINT while the pressure is below 500 pu (else 0 %), outlet "
       "pump off"},
      {Flush, "FLUSH", kFeedsToLimit | kDrives,
       "inlet pump at FlushSpeed_SETPOINT while the pressure is below 500 pu (else 0 %), outlet "
       "pump at FlushSpeed_SETPOINT, bypass valve open"},
      {Drain, "DRAIN", kDrives, "inlet pump 50 %, outlet pump 100 %, waste valve 10 V"},
      {Inlet, "I", kDrives, "manual: inlet pump 100 %; the other outputs stay as they are"},
      {Outlet, "O", kDrives, "manual: outlet pump 100 %; the other outputs stay as they are"},
      {WasteValve, "V", kDrives, "manual: waste valve 10 V; the other outputs stay as they are"},
      {MainHeaterTest, "MHTR", kDrives | kPulseTest,
       "test of the main heater output: three pulses of 500 ms on, 500 ms off (the scan is held "
       "for 3 s: no other station is controlled, no command read), then the mode becomes "
       "\"STOP\""},
      {AuxHeaterTest, "AHTR", kDrives | kPulseTest,
       "test of the aux heater output: three pulses of 500 ms on, 500 ms off (the scan is held "
       "for 3 s: no other station is controlled, no command read), then the mode becomes "
       "\"STOP\""},
  };
};
template <typename T>
constexpr ModeRow Table<T>::rows[Count];

// The table, in the protocol's order.
static constexpr const ModeRow (&kStationModes)[Count] = Table<>::rows;

// The mode's text.
constexpr const char* word(StationMode m) {
  return m < Count ? Table<>::rows[m].word : "";
}
// The mode a text names; Unknown for any other text.
inline StationMode of(const char* text) {
  for (uint8_t m = 0; m < Count; ++m) {
    if (strcmp(text, Table<>::rows[m].word) == 0) return Table<>::rows[m].mode;
  }
  return Unknown;
}
inline StationMode of(const std::string& text) {
  return of(text.c_str());
}
// Whether a text's mode does all of `flags` (an unknown text does nothing).
inline bool does(const std::string& text, uint8_t flags) {
  const StationMode m = of(text);
  return m < Count && (Table<>::rows[m].does & flags) == flags;
}

// The texts, null-terminated, for the settings check (keys::KeyRow::allowed).
struct WordList {
  const char* word[Count + 1];
};
constexpr WordList makeWordList() {
  WordList w{};
  for (uint8_t m = 0; m < Count; ++m) w.word[m] = Table<>::rows[m].word;
  w.word[Count] = nullptr;
  return w;
}
template <typename = void>
struct Words {
  static constexpr WordList list = makeWordList();
};
template <typename T>
constexpr WordList Words<T>::list;
static constexpr const WordList& kWordList = Words<>::list;

constexpr bool rowsInOrder() {
  for (uint8_t m = 0; m < Count; ++m) {
    if (Table<>::rows[m].mode != m || !Table<>::rows[m].word) return false;
  }
  return true;
}
static_assert(rowsInOrder(), "each mode's row sits at its own place");

}  // namespace modes
