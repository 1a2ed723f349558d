// One table of every key the command protocol knows: settings, report values and command
// flags. A row holds the key (or, for a per-station key, its format and the key of each
// station), the process-image variable or the source it reads, the unit and bounds an operator
// interface shows, whether the value is stored, its report groups and rounding, and its place
// in the order a request's settings apply. The settings stage, the store and the reports are
// loops over this table; the protocol reference and its JSON Schema are generated from it.
//
// Adding a setting: its global in core/process_image.h/.cpp and one row in key_table.cpp, then
// the generated documents written again (qelo-protocol-doc --write): from the schema the twin's
// campaigns draw it and the power-loss rounds write it if it is stored.
#pragma once

#include <ArduinoJson.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <type_traits>

#include "core/process_image.h"

namespace keys {

// Report groups, selected by "GET".
enum Group : uint8_t { OP = 1, STN = 2, INI = 4, SYS = 8, PB = 16 };
const uint8_t ALL_GROUPS = OP | STN | INI | SYS | PB;

// How a value is held: a variable of the process image (one per station for a per-station
// key), or a source read while the report is built.
enum Kind : uint8_t { DOUBLE, INT, LONG, TEXT, INT_SOURCE, TEXT_SOURCE };

typedef int32_t (*IntSource)(int station);
typedef std::string (*TextSource)(int station);

// The typed variable (or source) of a row; the variable's declared type picks the kind.
struct Value {
  Kind kind;
  union {
    double* d;
    int* n;
    long* l;
    std::string* s;
    IntSource readInt;
    TextSource readText;
  };
  constexpr Value(double* p) : kind(DOUBLE), d(p) {}
  constexpr Value(int* p) : kind(INT), n(p) {}
  // int32_t is `long` on the controller and `int` on the host; both are 32 bits wide.
  template <typename L, typename = typename std::enable_if<std::is_same<L, long>::value &&
                                                           sizeof(L) == 4>::type>
  constexpr Value(L* p) : kind(LONG), l(p) {}
  constexpr Value(std::string* p) : kind(TEXT), s(p) {}
  constexpr Value(IntSource f) : kind(INT_SOURCE), readInt(f) {}
  constexpr Value(TextSource f) : kind(TEXT_SOURCE), readText(f) {}

  constexpr bool isVariable() const { return kind <= TEXT; }
};

struct KeyRow;

// Where a key departs from the plain rule (read the value, set the variable, store it).
struct Hooks {
  // Sets station i's variable (0 for a system key) from the request's value in place of the
  // plain read; false refuses the value, which leaves the variable and its record as they are.
  bool (*set)(const KeyRow& row, JsonVariantConst value, int i);
  // After station i's variable is set by a request.
  void (*after)(int i);
  // After the record is loaded at start-up.
  void (*loaded)();
  // The rule in one sentence, for the protocol reference.
  const char* doc;
};

// Row flags.
const uint8_t PER_STATION = 1;   // one key per station: Pressure1_SETPOINT ...
const uint8_t ALL_STATIONS = 2;  // one key sets every station's variable
const uint8_t STORED = 4;        // a record in the store, loaded at start-up
const uint8_t ROUNDED = 8;       // reported rounded to a 32-bit integer

// The key of each station of a per-station key.
struct StationNames {
  const char* name[NUM_STATIONS];
};

struct KeyRow {
  const char* key;     // the key, or for a per-station key its format ("Pressure%d_SETPOINT")
  StationNames names;  // per-station and all-stations keys: the key of each station
  Value value;
  const char* unit;          // "" when the value has none
  double min, max;           // the bounds an interface offers; none when min > max
  const char* const* texts;  // the texts the firmware acts on, null-terminated; or null
  const Hooks* hooks;        // or null
  uint8_t groups;            // report groups; 0: not reported
  uint8_t apply;             // place in the apply order, from 1; 0: not a setting
  uint8_t flags;

  constexpr bool perStation() const { return flags & PER_STATION; }
  constexpr bool allStations() const { return flags & ALL_STATIONS; }
  constexpr bool stored() const { return flags & STORED; }
  constexpr bool rounded() const { return flags & ROUNDED; }
  constexpr bool hasRange() const { return min <= max; }
  // The key of station i (0 for a system key).
  const char* keyOf(int i) const {
    return flags & (PER_STATION | ALL_STATIONS) ? names.name[i] : key;
  }

  // Builders, so that a row reads as what it says.
  constexpr KeyRow withUnit(const char* u) const {
    KeyRow r = *this;
    r.unit = u;
    return r;
  }
  constexpr KeyRow range(double lo, double hi) const {
    KeyRow r = *this;
    r.min = lo;
    r.max = hi;
    return r;
  }
  constexpr KeyRow allowed(const char* const* t) const {
    KeyRow r = *this;
    r.texts = t;
    return r;
  }
  constexpr KeyRow persisted() const {
    KeyRow r = *this;
    r.flags |= STORED;
    return r;
  }
  constexpr KeyRow reportedRounded() const {
    KeyRow r = *this;
    r.flags |= ROUNDED;
    return r;
  }
  constexpr KeyRow in(uint8_t g) const {
    KeyRow r = *this;
    r.groups = g;
    return r;
  }
  constexpr KeyRow applied(uint8_t place) const {
    KeyRow r = *this;
    r.apply = place;
    return r;
  }
  constexpr KeyRow with(const Hooks* h) const {
    KeyRow r = *this;
    r.hooks = h;
    return r;
  }
};

// A system key.
constexpr KeyRow systemKey(const char* key, Value v) {
  return KeyRow{key, StationNames{{}}, v, "", 1.0, 0.0, nullptr, nullptr, 0, 0, 0};
}
// A per-station key: write it with QELO_PER_STATION("Pressure", "_SETPOINT").
constexpr KeyRow stationKey(const char* format, StationNames names, Value v) {
  return KeyRow{format, names, v, "", 1.0, 0.0, nullptr, nullptr, 0, 0, PER_STATION};
}
// One key that sets every station's variable; names are the per-station keys it stores under
// (write them with QELO_STATION_NAMES).
constexpr KeyRow allStationsKey(const char* key, StationNames names, Value v) {
  return KeyRow{key, names, v, "", 1.0, 0.0, nullptr, nullptr, 0, 0, ALL_STATIONS};
}

// The table, in report order: every per-station key first, then the system keys.
extern const KeyRow kKeys[];
extern const uint8_t kKeyCount;
// The per-station keys are kKeys[0] .. kKeys[kStationKeyCount - 1].
extern const uint8_t kStationKeyCount;

// The settings in apply order, as row indices: the system keys applied before the stations,
// the per-station keys (for each station in turn), and the system keys after them.
struct ApplyOrder {
  uint8_t before[64];
  uint8_t beforeCount;
  uint8_t station[64];
  uint8_t stationCount;
  uint8_t after[64];
  uint8_t afterCount;
};
extern const ApplyOrder kApplyOrder;

// The row of a key or per-station format; null when there is none.
const KeyRow* findKey(const char* keyOrFormat);

}  // namespace keys

// Writes station i's key of a per-station row with the station number in place of %d.
#define QELO_STATION_NAMES(head, tail)                             \
  ::keys::StationNames {                                           \
    { head "1" tail, head "2" tail, head "3" tail, head "4" tail } \
  }
#define QELO_PER_STATION(head, tail) head "%d" tail, QELO_STATION_NAMES(head, tail)
static_assert(NUM_STATIONS == 4, "QELO_STATION_NAMES writes the key of each station");
