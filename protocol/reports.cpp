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
#include "protocol/key_table.h"

int32_t safeRoundedJsonState(double v, int32_t fallback) {
  if (isnan(v) || isinf(v)) return fallback;
  if (v > 2147483647.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  return v >= 0 ? static_cast<int32_t>(v + 0.5) : static_cast<int32_t>(v - 0.5);
}

namespace {

using keys::INI;
using keys::KeyRow;
using keys::kKeys;
using keys::OP;
using keys::PB;
using keys::STN;
using keys::SYS;

// Station i's value of a row (0 for a system key), read now. Keys are the table's string
// literals, so they outlive the document whatever the JSON library keeps of them.
void put(JsonDocument& d, const char* k, const KeyRow& row, int i) {
  switch (row.value.kind) {
    case keys::DOUBLE:
      if (row.rounded()) {
        d[k] = safeRoundedJsonState(row.value.d[i]);
      } else {
        d[k] = row.value.d[i];
      }
      break;
    case keys::INT:
      d[k] = static_cast<int32_t>(row.value.n[i]);
      break;
    case keys::LONG:
      d[k] = static_cast<int32_t>(row.value.l[i]);
      break;
    case keys::TEXT:
      d[k] = row.value.s[i];
      break;
    case keys::INT_SOURCE:
      d[k] = row.value.readInt(i);
      break;
    case keys::TEXT_SOURCE:
      d[k] = row.value.readText(i);
      break;
  }
}

// Exact equality; the first character settles most mismatches before the whole compare.
bool isText(const std::string& selector, const char* text) {
  return selector[0] == text[0] && selector == text;
}

uint8_t groupsOf(const std::string& selector) {
  if (isText(selector, "ALL")) return keys::ALL_GROUPS;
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

  // Sources are read only when their key is selected, so a narrow report costs no bus traffic.
  const uint8_t stationRows = keys::kStationKeyCount;
  if (groups) {
    // No group is named like a key, so a group selects by membership alone.
    for (int i = 0; i < NUM_STATIONS; ++i) {
      for (uint8_t r = 0; r < stationRows; ++r) {
        const KeyRow& row = kKeys[r];
        if (row.groups & groups) put(doc, row.names.name[i], row, i);
      }
    }
  } else {
    // A selector names at most one key, and then the selector is that key's text.
    for (uint8_t r = 0; r < stationRows; ++r) {
      const KeyRow& row = kKeys[r];
      if (!row.groups) continue;
      const int n = stationOfKey(selector.data(), selector.size(), row.key);
      if (n == 0) continue;
      put(doc, row.names.name[n - 1], row, n - 1);
      break;
    }
  }
  for (uint8_t r = stationRows; r < keys::kKeyCount; ++r) {
    const KeyRow& row = kKeys[r];
    if ((row.groups & groups) || (row.groups && isText(selector, row.key)))
      put(doc, row.key, row, 0);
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
