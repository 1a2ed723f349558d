/*
 * Holds the constant table that ties each protocol key to a variable or a reader function, and
 * derives from it, at compile time, the order in which a request's settings apply. Rows that
 * depart from plain reading, setting and storing point to a Hooks record, whose functions stand
 * above the table. A row's position gives its report order, while the number in applied() gives a
 * separate apply order, which makeApplyOrder() turns into three index lists around the block of
 * per-station keys. The static_asserts check what those lists and the station key count rely on,
 * so a misplaced row or a reused number stops the build.
 */
#include "protocol/key_table.h"

#include <Arduino.h>
#include <string.h>

#include "core/channel_map.h"
#include "core/station_mode_table.h"
#include "motion/QELO_STEPPER_R1.h"
#include "process/QELO_PROCESS.h"
#include "protocol/json_values.h"

// A build that tries the table out names a header of extra rows (QELO_EXTRA_KEY_ROWS).
#ifdef QELO_KEY_TABLE_EXTRA
#include QELO_KEY_TABLE_EXTRA
#endif

namespace keys {
namespace {

// ---------------------------------------------------------------- hooks

// The sensor period's range as its texts name it, from the constants.
#define QELO_PIDDT_RANGE_TEXT QELO_TEXT_OF(QELO_PIDDT_MIN_MS) " to " QELO_TEXT_OF(QELO_PIDDT_MAX_MS)

// The sensor and control period: a value outside its range is refused whole (the running
// value and its record stay), and a record the commands would refuse (written by an older
// firmware) loads as the power-up value, so it cannot blind the controller from its first scan.
bool setSensorPeriod(const KeyRow& row, JsonVariantConst v, int) {
  // Converted before the range test, so a fraction is judged by its whole part (20.9 as 20), and
  // null, a text that spells no number or a value beyond 32 bits is judged as 0.
  const int32_t ms = jsonToInt32(v);
  if (!validPIDdt(ms)) {
    // Console only while a host holds the port open.
    if (Serial) {
      // The range macro expands to string literals that the compiler joins with their neighbours,
      // so this message and the hook's doc text quote the same bounds.
      Serial.print("[Do_JSON] PIDdt_SETPOINT refused, not " QELO_PIDDT_RANGE_TEXT " ms: ");
      // Prints the member as it arrived rather than ms: a word such as "fast" would otherwise show
      // only as the 0 it converts to.
      Serial.println(jsonToText(v).c_str());
    }
    return false;
  }
  *row.value.n = static_cast<int>(ms);
  return true;
}
// Works on the global directly because a loaded hook receives neither row nor value. It shares
// validPIDdt() with setSensorPeriod(), so commands and stored records are held to the same range.
void loadedSensorPeriod() {
  if (!validPIDdt(PIDdt_SETPOINT)) PIDdt_SETPOINT = PIDDT_POWER_UP_MS;
}
// The initialisers follow the member order of Hooks: set, after, loaded, doc. A null entry means
// the key keeps the plain rule at that point.
const Hooks kSensorPeriodInRange = {
    setSensorPeriod, nullptr, loadedSensorPeriod,
    "A value outside " QELO_PIDDT_RANGE_TEXT
    " ms is refused: the running value and its record stay, "
    "and the console says \"[Do_JSON] PIDdt_SETPOINT refused, not " QELO_PIDDT_RANGE_TEXT
    " ms: \" "
    "and the value. A stored value outside the range loads as " QELO_TEXT_OF(
        QELO_PIDDT_POWER_UP_MS) "."};

// A clock setting must be a string; anything else leaves a text the clock routine rejects.
bool setClockText(const KeyRow& row, JsonVariantConst v, int) {
  *row.value.s = v.is<const char*>() ? jsonToText(v) : std::string();
  // Accepted even when the text is empty: a non-string value replaces the previous text, where a
  // refusal would leave it standing.
  return true;
}
const Hooks kClockTextOnly = {
    setClockText, nullptr, nullptr,
    "Only a JSON string sets the clock (\"YYYY-MM-DD HH:MM:SS\"); any other value gives the empty "
    "text, which the clock routine rejects. Reports the clock's present date and time."};

// The aux heater setpoint starts just above a new fluid setpoint; only the latter is stored.
void auxFollowsFluid(int i) {
  // Reads the fluid setpoint from its variable, so it has to run after the new value is in place.
  // Do_Stop() writes the same sum; keep the two alike, or the aux heater's starting point would
  // depend on whether the station was running when the setpoint changed.
  AUXHeaterTemperature_SETPOINT[i] = FluidTemperature_SETPOINT[i] + AUX_SETPOINT_OFFSET_C;
}
const Hooks kAuxFollowsFluid = {
    nullptr, auxFollowsFluid, nullptr,
    "Also sets the station's aux heater setpoint (not stored, not reported) to the new value plus "
    QELO_TEXT_OF(QELO_AUX_SETPOINT_OFFSET_C) ". From there the aux heater's adaptation moves it every 5 s while the station runs: up "
    "while the fluid is more than 0.5 °C below its setpoint, down while it rises faster than "
    "0.05 °C/s or stands 0.5 to 3 °C above it, kept between the fluid setpoint and "
    "MAX_HEATER_TEMP_C; in any other mode every scan sets it back to the fluid setpoint plus " QELO_TEXT_OF(QELO_AUX_SETPOINT_OFFSET_C) "."};

// "1" (the JSON string) runs every station, any other value stops them. Applied before the
// per-station keys, so that a station's own mode in the same request overrides it.
bool setRunAll(const KeyRow& row, JsonVariantConst v, int i) {
  // The type test is needed because jsonToText() also turns the number 1 into "1"; without it the
  // number would start the stations too.
  const bool run = v.is<const char*>() && jsonToText(v) == "1";
  // Writes one station per call: the row points at the first element of Station_MODE and i selects
  // the station.
  row.value.s[i] = modes::word(run ? modes::Run : modes::Stop);
  return true;
}
const Hooks kRunAllStations = {
    setRunAll, nullptr, nullptr,
    "The JSON string \"1\" sets every station's mode to \"RUN\", any other value (the number 1 "
    "included) to \"STOP\". A station's own Station%d_MODE in the same request overrides it. It "
    "has no value of its own, so no power-up value: it only writes the station modes, which "
    "power up as \"STOP\"."};

// ---------------------------------------------------------------- report sources

int32_t auxHeaterState(int i) {
  // The value sits inside an array of output objects, and a row's pointer can only step through an
  // array of plain values, so the row names a function instead.
  return static_cast<int32_t>(auxHeaterSSR[i].state);
}
int32_t mainHeaterState(int i) {
  return static_cast<int32_t>(mainHeaterSSR[i].state);
}
int32_t liftUpState(int i) {
  // Reads the input while the report is built, not the copy Do_Read_Sensors() keeps in
  // LiftUpSwitch_STATE. That copy is not refreshed while the first analog module is missing, so
  // the two can differ. The other switch sources below work the same way.
  return static_cast<int32_t>(liftUpSwitch[i].read());
}
int32_t liftWipeState(int i) {
  return static_cast<int32_t>(liftWipeSwitch[i].read());
}
int32_t liftDownState(int i) {
  return static_cast<int32_t>(liftDownSwitch[i].read());
}
int32_t homeSwitchState(int i) {
  return static_cast<int32_t>(stepperHomeSwitch[i].read());
}
int32_t limitSwitchState(int i) {
  return static_cast<int32_t>(stepperLimitSwitch[i].read());
}
int32_t bypassState(int i) {
  // Taken from the valve object, so it does not depend on Do_Read_Sensors() having refreshed
  // bypassValve_STATE.
  return static_cast<int32_t>(bypassValve[i].state);
}
int32_t liftPosition(int i) {
  // The axis comes from the station's printbarAxis entry, unlike axisPosition(), whose axis is
  // fixed by its template argument.
  return static_cast<int32_t>(stepperGetPosition(printbarAxis[i].lift));
}
int32_t trayPosition(int i) {
  return static_cast<int32_t>(stepperGetPosition(printbarAxis[i].tray));
}
// An IntSource receives only a station number, so the axis has to be part of the function itself:
// each axis number makes a separate function with the right signature. The station argument is
// ignored.
template <uint8_t axis>
int32_t axisPosition(int) {
  return static_cast<int32_t>(stepperGetPosition(axis));
}
// AlarmStatus is a fixed buffer; it is never read beyond its size.
std::string alarmText(int) {
  // The index is tested before the byte, so a buffer filled to its end without a terminator gives
  // exactly sizeof AlarmStatus characters. A zero in the first byte gives an empty text.
  size_t n = 0;
  while (n < sizeof AlarmStatus && AlarmStatus[n]) ++n;
  return std::string(AlarmStatus, n);
}

// Ends in null because the reader of a texts list gets no length. setRunAll() looks only for "1";
// "0" is the listed example of the values that stop.
constexpr const char* kRunAllWords[] = {"1", "0", nullptr};

// range() only records this bound in the row, as a limit for an interface to offer.
constexpr double kMaxSteps = 1000000.0;

}  // namespace

// ---------------------------------------------------------------- the table

// Report order. Apply order (the number in applied()): "RunALL_MODE", then each station's keys,
// then the system keys.
constexpr KeyRow kKeys[] = {
    // Per-station keys, for each station in turn.
    stationKey(QELO_PER_STATION("StationID", ""), StationID).persisted().in(STN).applied(10),
    stationKey(QELO_PER_STATION("Station", "_MODE"), Station_MODE)
        .allowed(modes::kWordList.word)  // any other text acts as "STOP"
        .in(OP)
        .applied(2),
    stationKey(QELO_PER_STATION("Pressure", "_SETPOINT"), Pressure_SETPOINT)
        .withUnit("pu")
        .range(0, 135)
        .persisted()
        .in(INI | OP)
        .applied(3),
    stationKey(QELO_PER_STATION("Flow", "_SETPOINT"), Flow_SETPOINT)
        .withUnit("%")
        .range(0, 100)
        .persisted()
        .in(INI | STN)
        .applied(4),
    stationKey(QELO_PER_STATION("FluidTemperature", "_SETPOINT"), FluidTemperature_SETPOINT)
        .withUnit("°C")
        .range(0, 100)
        .persisted()
        .in(INI | STN)
        .applied(5)
        .with(&kAuxFollowsFluid),
    stationKey(QELO_PER_STATION("P", "_SETPOINT"), P_SETPOINT)
        .withUnit("%/pu")
        .range(0, 10)
        .persisted()
        .in(INI | STN)
        .applied(6),
    stationKey(QELO_PER_STATION("I", "_SETPOINT"), I_SETPOINT)
        .withUnit("%/(pu s)")
        .range(0, 1)
        .persisted()
        .in(SYS)
        .applied(7),
    stationKey(QELO_PER_STATION("PID_TRIM_LO", "_SETPOINT"), PID_TRIM_LO_SETPOINT)
        .withUnit("%")
        .range(-100, 0)
        .persisted()
        .reportedRounded()
        .in(INI | STN)
        .applied(8),
    stationKey(QELO_PER_STATION("PID_TRIM_HI", "_SETPOINT"), PID_TRIM_HI_SETPOINT)
        .withUnit("%")
        .range(0, 100)
        .persisted()
        .reportedRounded()
        .in(INI | STN)
        .applied(9),
    stationKey(QELO_PER_STATION("Pressure", "_STATE"), Pressure_STATE)
        .withUnit("pu")
        .reportedRounded()
        .in(OP),
    stationKey(QELO_PER_STATION("InputPumpSpeed", "_STATE"), InputPumpSpeed_STATE)
        .withUnit("flow")
        .reportedRounded()
        .in(OP),
    stationKey(QELO_PER_STATION("OutputPumpSpeed", "_STATE"), OutputPumpSpeed_STATE)
        .withUnit("flow")
        .reportedRounded()
        .in(OP),
    stationKey(QELO_PER_STATION("AUXHeaterTemperature", "_STATE"), AUXHeaterTemperature_STATE)
        .withUnit("°C")
        .reportedRounded()
        .in(OP),
    stationKey(QELO_PER_STATION("FluidTemperature", "_STATE"), FluidTemperature_STATE)
        .withUnit("°C")
        .reportedRounded()
        .in(OP),
    stationKey(QELO_PER_STATION("AUXHeater", "_STATE"), auxHeaterState).in(OP),
    stationKey(QELO_PER_STATION("MainHeaterTemperature", "_STATE"), MainHeaterTemperature_STATE)
        .withUnit("°C")
        .reportedRounded()
        .in(OP),
    stationKey(QELO_PER_STATION("MainHeater", "_STATE"), mainHeaterState).in(OP),
    stationKey(QELO_PER_STATION("LiftUpSwitch", "_STATE"), liftUpState).in(PB),
    stationKey(QELO_PER_STATION("LiftWipeSwitch", "_STATE"), liftWipeState).in(PB),
    stationKey(QELO_PER_STATION("LiftDownSwitch", "_STATE"), liftDownState).in(PB),
    stationKey(QELO_PER_STATION("StepperHomeSwitch", "_STATE"), homeSwitchState).in(PB),
    stationKey(QELO_PER_STATION("StepperLimitSwitch", "_STATE"), limitSwitchState).in(PB),
    stationKey(QELO_PER_STATION("bypassValve", "_STATE"), bypassState).in(PB),
    stationKey(QELO_PER_STATION("LiftPos", "_STATE"), liftPosition).withUnit("steps").in(PB),
    stationKey(QELO_PER_STATION("TrayPos", "_STATE"), trayPosition).withUnit("steps").in(PB),

    // System keys.
    systemKey("IP1_SETUP", &IP1_SETUP).range(0, 255).persisted().in(SYS).applied(26),
    systemKey("IP2_SETUP", &IP2_SETUP).range(0, 255).persisted().in(SYS).applied(27),
    systemKey("IP3_SETUP", &IP3_SETUP).range(0, 255).persisted().in(SYS).applied(28),
    systemKey("IP4_SETUP", &IP4_SETUP).range(0, 255).persisted().in(SYS).applied(29),
    systemKey("SoftwareRev", &SoftwareRev).in(SYS),
    systemKey("SystemID", &SystemID).persisted().in(SYS).applied(30),
    systemKey("AlarmStatus", alarmText).in(SYS),
    systemKey("NumSamples_SETPOINT", &NumSamples_SETPOINT).withUnit("samples").in(SYS),
    systemKey("PIDdt_SETPOINT", &PIDdt_SETPOINT)
        .withUnit("ms")
        .range(PIDDT_MIN_MS, PIDDT_MAX_MS)
        .persisted()
        .in(SYS)
        .applied(19)
        .with(&kSensorPeriodInRange),
    systemKey("PULLER", &PULLER).in(SYS).applied(12),
    systemKey("REBOOT", &REBOOT).in(SYS).applied(13),
    systemKey("MAX_HEATER_TEMP_C", &MAX_HEATER_TEMP_C)
        .withUnit("°C")
        .range(0, 100)
        .persisted()
        .in(SYS)
        .applied(16),
    systemKey("PID_I_MULTIPLIER", &PID_I_MULTIPLIER).persisted().in(SYS).applied(23),
    systemKey("CLEAR_MEMORY", &CLEAR_MEMORY).in(SYS).applied(21),
    systemKey("OVERHEAT", &OVERHEAT).in(SYS).applied(22),
    systemKey("GUI_Printbar", &GUI_Printbar).persisted().in(SYS).applied(24),
    systemKey("GUI_NumStations", &GUI_NumStations).persisted().in(SYS).applied(25),
    systemKey("RTC_SETUP", &RTC_SETUP).in(SYS).applied(31).with(&kClockTextOnly),
    systemKey("PurgeSpeed_SETPOINT", &PurgeSpeed_SETPOINT)
        .withUnit("%")
        .range(0, 100)
        .persisted()
        .in(SYS)
        .applied(14),
    systemKey("FlushSpeed_SETPOINT", &FlushSpeed_SETPOINT)
        .withUnit("%")
        .range(0, 100)
        .persisted()
        .in(SYS)
        .applied(15),
    systemKey("PUMP_FLOWRATE", &PUMP_FLOWRATE).withUnit("flow").persisted().in(SYS).applied(20),
    systemKey("TrayExtend_SETPOINT", &TrayExtend_SETPOINT)
        .withUnit("steps")
        .range(0, kMaxSteps)
        .persisted()
        .in(SYS)
        .applied(32),
    systemKey("TraySpit_SETPOINT", &TraySpit_SETPOINT)
        .withUnit("steps")
        .range(0, kMaxSteps)
        .persisted()
        .in(SYS)
        .applied(33),
    systemKey("LiftDown_SETPOINT", &LiftDown_SETPOINT)
        .withUnit("steps")
        .range(0, kMaxSteps)
        .persisted()
        .in(SYS)
        .applied(34),
    systemKey("LiftWipe_SETPOINT", &LiftWipe_SETPOINT)
        .withUnit("steps")
        .range(0, kMaxSteps)
        .persisted()
        .in(SYS)
        .applied(35),
    systemKey("StepperPos1_STATE", &axisPosition<1>).withUnit("steps").in(SYS),
    systemKey("StepperPos2_STATE", &axisPosition<2>).withUnit("steps").in(SYS),
    systemKey("StepperPos3_STATE", &axisPosition<3>).withUnit("steps").in(SYS),
    systemKey("StepperPos4_STATE", &axisPosition<4>).withUnit("steps").in(SYS),

    // Settings no report carries.
    allStationsKey("RunALL_MODE", QELO_STATION_NAMES("Station", "_MODE"), Station_MODE)
        .allowed(kRunAllWords)
        .applied(1)
        .with(&kRunAllStations),
    allStationsKey("I_SETPOINT", QELO_STATION_NAMES("I", "_SETPOINT"), I_SETPOINT)
        .withUnit("%/(pu s)")
        .range(0, 1)
        .persisted()
        .applied(11),
    allStationsKey("PID_TRIM_HI", QELO_STATION_NAMES("PID_TRIM_HI", "_SETPOINT"),
                   PID_TRIM_HI_SETPOINT)
        .withUnit("%")
        .range(0, 100)
        .persisted()
        .applied(17),
    allStationsKey("PID_TRIM_LO", QELO_STATION_NAMES("PID_TRIM_LO", "_SETPOINT"),
                   PID_TRIM_LO_SETPOINT)
        .withUnit("%")
        .range(-100, 0)
        .persisted()
        .applied(18),

#ifdef QELO_EXTRA_KEY_ROWS
    // A build that tries the table out adds its rows here.
    QELO_EXTRA_KEY_ROWS
#endif
};

// Taken from the array's size, so rows added through QELO_EXTRA_KEY_ROWS are counted and checked
// like the others.
constexpr uint8_t kRows = sizeof kKeys / sizeof kKeys[0];
// The count that the header offers to other sources; the checks below use kRows.
const uint8_t kKeyCount = kRows;

namespace {

// Counts only the unbroken run of per-station rows at the top of the table. That equals their
// total number only because stationRowsFirst() is asserted.
constexpr uint8_t countStationRows() {
  uint8_t n = 0;
  while (n < kRows && kKeys[n].perStation()) ++n;
  return n;
}
// Starts at the first row that is not per-station, so a per-station row found from there on is out
// of place. All-stations rows carry a different flag and may stand there.
constexpr bool stationRowsFirst() {
  for (uint8_t r = countStationRows(); r < kRows; ++r) {
    if (kKeys[r].perStation()) return false;
  }
  return true;
}
// Apply places are 1, 2, 3 ... without a gap or a repeat, and the per-station keys take one run
// of them.
constexpr bool applyPlacesValid() {
  // No sorting is needed: if n settings have n different places and none is above n, the places
  // must be 1 to n. Settings at 1, 2 and 4 fail because 4 exceeds the count of 3.
  uint8_t settings = 0;
  for (uint8_t r = 0; r < kRows; ++r) {
    // Rows that are not settings all share place 0, so they must be skipped before the test for
    // repeats.
    if (kKeys[r].apply == 0) continue;
    ++settings;
    for (uint8_t q = r + 1; q < kRows; ++q) {
      if (kKeys[q].apply == kKeys[r].apply) return false;
    }
  }
  // Starting lo at the top and hi at the bottom lets the first station setting replace both.
  uint8_t lo = 255, hi = 0, stationSettings = 0;
  for (uint8_t r = 0; r < kRows; ++r) {
    if (kKeys[r].apply > settings) return false;
    if (kKeys[r].apply == 0 || !kKeys[r].perStation()) continue;
    ++stationSettings;
    if (kKeys[r].apply < lo) lo = kKeys[r].apply;
    if (kKeys[r].apply > hi) hi = kKeys[r].apply;
  }
  // For example, the nine station settings at places 2 to 10 give 10 - 2 + 1 = 9. With no station
  // settings lo and hi keep their starting values and the sum would fail, hence the separate test.
  // One unbroken run matters because ApplyOrder has room for only one station block between its
  // two system lists.
  return stationSettings == 0 || hi - lo + 1 == stationSettings;
}
// Every value a report carries or a setting sets has a variable or source; a stored key has a
// variable; per-station and all-stations keys name every station.
constexpr bool rowsComplete() {
  for (uint8_t r = 0; r < kRows; ++r) {
    const KeyRow& k = kKeys[r];
    if (!k.key) return false;
    // Relies on the order of Kind: the two sources come after TEXT. A source is a function that
    // can be read but not set or loaded, so only a row that is neither a setting nor stored may
    // use one.
    if ((k.apply || k.stored()) && k.value.kind > TEXT) return false;
    if (k.flags & (PER_STATION | ALL_STATIONS)) {
      for (uint8_t i = 0; i < NUM_STATIONS; ++i) {
        // keyOf() hands out these names for both kinds of row, so a gap would give its caller a
        // null key.
        if (!k.names.name[i]) return false;
      }
    }
  }
  return true;
}

// With the places used in the table, 1 goes to before, 2 to 10 to station and 11 onwards to after.
// The side matters for all-stations keys: RunALL_MODE at 1 yields to a station's own mode, while
// I_SETPOINT at 11 overwrites a station's own value from the same request.
constexpr ApplyOrder makeApplyOrder() {
  ApplyOrder o{};
  bool stationsSeen = false;
  // Searches the whole table once per place, which costs nothing at run time. The bound must stay
  // below 255: a uint8_t can never exceed that, so a loop up to and including it would not end.
  for (uint8_t place = 1; place < 255; ++place) {
    for (uint8_t r = 0; r < kRows; ++r) {
      if (kKeys[r].apply != place) continue;
      if (kKeys[r].perStation()) {
        stationsSeen = true;
        // Filled by place, not by row: StationID is the first row of the table but the last entry
        // here, at place 10.
        o.station[o.stationCount++] = r;
      } else if (stationsSeen) {
        o.after[o.afterCount++] = r;
      } else {
        o.before[o.beforeCount++] = r;
      }
    }
  }
  return o;
}

// The three lists are equally long, and their elements are one byte each, so sizeof gives the
// number of entries. This bound is what lets makeApplyOrder() append without checking for a full
// list.
static_assert(kRows <= sizeof(ApplyOrder::before), "the apply order holds every row");
// Code that walks kKeys[0] to kKeys[kStationKeyCount - 1] would otherwise miss a per-station row
// placed further down.
static_assert(stationRowsFirst(), "the per-station keys come first in the table");
static_assert(applyPlacesValid(), "apply places are 1, 2, 3 ... and the stations' are one run");
static_assert(rowsComplete(), "every row names its key and its variable");

}  // namespace

const uint8_t kStationKeyCount = countStationRows();
// The extern declaration in the header gives this constant external linkage; constexpr alone would
// keep it private to this source.
constexpr ApplyOrder kApplyOrder = makeApplyOrder();

// Searches row by row for an exact, case-sensitive match and returns a pointer into the constant
// table, which stays valid for the whole run.
const KeyRow* findKey(const char* keyOrFormat) {
  if (!keyOrFormat) return nullptr;
  for (const KeyRow& row : kKeys) {
    // Compares with the format, not with the station names: "Pressure%d_SETPOINT" finds its row,
    // "Pressure1_SETPOINT" gives null.
    if (strcmp(row.key, keyOrFormat) == 0) return &row;
  }
  return nullptr;
}

}  // namespace keys
