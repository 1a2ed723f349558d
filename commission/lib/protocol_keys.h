// What the commissioning tools take from the controller's own key table (protocol/key_table):
// the settings keys a command line may hold, the keys of each report group, and the same key of
// another station.
#pragma once

#include <string>
#include <vector>

namespace commission {

// Every settings key, each station's own name for a per-station key.
std::vector<std::string> settingKeys();
// The report keys of a group ("OP_SETTINGS", "STN_SETTINGS", "INI_SETTINGS", "SYS_SETTINGS",
// "PB_STATES") in the controller's report order; empty for an unknown group.
std::vector<std::string> groupKeys(const std::string& group);
// Station `station`'s (1..4) key for station 1's per-station key `key`; "" when `key` is not
// station 1's key of a per-station row.
std::string stationKey(const std::string& key, int station);

}  // namespace commission
