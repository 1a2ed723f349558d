#include "protocol/settings.h"

#include <string.h>

#include "core/process_image.h"
#include "protocol/json_values.h"
#include "protocol/key_table.h"
#include "protocol/persistence.h"

using keys::kApplyOrder;
using keys::KeyRow;
using keys::kKeys;

namespace {

static_assert(NUM_STATIONS <= 32, "one bit per station");

// Request members that are neither settings nor the report request.
const char* const kNotSettings[] = {"id", "cmd", "axis", "value", "GET"};

// What one walk over the request's members found: for each per-station setting (in apply
// order) the stations whose key is present (one bit each), and whether any other member could
// be a system setting.
struct RequestKeys {
  uint32_t stations[sizeof kApplyOrder.station];
  uint32_t anyStation;  // the stations with at least one key
  bool others;
};

bool isNotSetting(const char* name) {
  for (const char* known : kNotSettings) {
    if (name[0] == known[0] && strcmp(name, known) == 0) return true;
  }
  return false;
}

RequestKeys keysOf(const JsonDocument& req) {
  RequestKeys found = {};
  for (JsonPairConst member : req.as<JsonObjectConst>()) {
    const JsonString name = member.key();
    bool perStation = false;
    for (uint8_t slot = 0; slot < kApplyOrder.stationCount; ++slot) {
      const int n = stationOfKey(name.c_str(), name.size(), kKeys[kApplyOrder.station[slot]].key);
      if (n == 0) continue;
      found.stations[slot] |= uint32_t{1} << (n - 1);
      found.anyStation |= uint32_t{1} << (n - 1);
      perStation = true;
      break;  // a name is at most one key
    }
    if (!perStation && !found.others) found.others = !isNotSetting(name.c_str());
  }
  return found;
}

// Station i's variable (0 for a system key) read the way its type asks: a number, a 32-bit
// integer or a text.
void readInto(const KeyRow& row, JsonVariantConst v, int i) {
  switch (row.value.kind) {
    case keys::DOUBLE:
      row.value.d[i] = jsonToDouble(v);
      break;
    case keys::INT:
      row.value.n[i] = static_cast<int>(jsonToInt32(v));
      break;
    case keys::LONG:
      row.value.l[i] = static_cast<long>(jsonToInt32(v));
      break;
    case keys::TEXT:
      row.value.s[i] = jsonToText(v);
      break;
    default:
      break;  // a source is never set
  }
}

// Sets station i's variable and stores its record at once; false when the value is refused.
bool setOne(const KeyRow& row, JsonVariantConst v, int i) {
  const keys::Hooks* hooks = row.hooks;
  if (hooks && hooks->set) {
    if (!hooks->set(row, v, i)) return false;
  } else {
    readInto(row, v, i);
  }
  if (hooks && hooks->after) hooks->after(i);
  if (row.stored()) kvSaveValue(row, i);
  return true;
}

// A system key; an all-stations key reads its value once per station and writes each
// station's record right after its variable.
void applySystem(const JsonDocument& req, const KeyRow& row) {
  JsonVariantConst v;
  if (!hasMember(req, row.key, &v)) return;
  if (!row.allStations()) {
    setOne(row, v, 0);
    return;
  }
  for (int i = 0; i < NUM_STATIONS; ++i) setOne(row, v, i);
}

void applyStation(const JsonDocument& req, const RequestKeys& found, int i) {
  for (uint8_t slot = 0; slot < kApplyOrder.stationCount; ++slot) {
    if (!(found.stations[slot] & (uint32_t{1} << i))) continue;
    const KeyRow& row = kKeys[kApplyOrder.station[slot]];
    JsonVariantConst v;
    if (hasMember(req, row.names.name[i], &v)) setOne(row, v, i);
  }
}

}  // namespace

// One walk over the request's members says which keys it can hold, so a report request or a
// single setpoint costs no lookups of the keys it lacks. Keys apply in the table's apply order,
// whatever their order in the request.
void Do_Settings(const JsonDocument& req) {
  const RequestKeys found = keysOf(req);
  if (found.others) {
    for (uint8_t k = 0; k < kApplyOrder.beforeCount; ++k)
      applySystem(req, kKeys[kApplyOrder.before[k]]);
  }
  for (int i = 0; i < NUM_STATIONS; ++i) {
    if (found.anyStation & (uint32_t{1} << i)) applyStation(req, found, i);
  }
  if (found.others) {
    for (uint8_t k = 0; k < kApplyOrder.afterCount; ++k)
      applySystem(req, kKeys[kApplyOrder.after[k]]);
  }
}
