// The commissioning tools' view of the firmware's key table, which the host links as it is.
#include "commission/lib/protocol_keys.h"

#include "protocol/key_table.h"

namespace commission {

std::vector<std::string> settingKeys() {
  std::vector<std::string> out;
  for (int r = 0; r < keys::kKeyCount; ++r) {
    const keys::KeyRow& row = keys::kKeys[r];
    if (row.apply == 0) continue;
    if (row.perStation()) {
      for (int i = 0; i < NUM_STATIONS; ++i) out.push_back(row.names.name[i]);
    } else {
      out.push_back(row.key);
    }
  }
  return out;
}

std::vector<std::string> groupKeys(const std::string& group) {
  uint8_t g = 0;
  if (group == "OP_SETTINGS") g = keys::OP;
  if (group == "STN_SETTINGS") g = keys::STN;
  if (group == "INI_SETTINGS") g = keys::INI;
  if (group == "SYS_SETTINGS") g = keys::SYS;
  if (group == "PB_STATES") g = keys::PB;
  std::vector<std::string> out;
  if (g == 0) return out;
  // The per-station keys of station 1, then of station 2 and so on, then the system keys.
  for (int i = 0; i < NUM_STATIONS; ++i) {
    for (int r = 0; r < keys::kStationKeyCount; ++r) {
      const keys::KeyRow& row = keys::kKeys[r];
      if (row.groups & g) out.push_back(row.names.name[i]);
    }
  }
  for (int r = keys::kStationKeyCount; r < keys::kKeyCount; ++r) {
    const keys::KeyRow& row = keys::kKeys[r];
    if ((row.groups & g) && !row.allStations()) out.push_back(row.key);
  }
  return out;
}

std::string stationKey(const std::string& key, int station) {
  if (station < 1 || station > NUM_STATIONS) return "";
  for (int r = 0; r < keys::kKeyCount; ++r) {
    const keys::KeyRow& row = keys::kKeys[r];
    if (row.perStation() && key == row.names.name[0]) return row.names.name[station - 1];
  }
  return "";
}

}  // namespace commission
