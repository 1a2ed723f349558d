// What the random fault campaigns draw of the command protocol, taken from the controller's
// protocol schema (docs/protocol.schema.json, generated from the firmware's key table and mode
// table, built into the twin): the settings with the range each is drawn over, the names, the
// station modes and the all-stations keys. The campaigns' own narrowings of the table's ranges,
// each with its reason, are in campaign_keys.cpp.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace twin {
namespace safety {

// A number setting the campaigns draw: over its rated range most of the time, and now and then
// over the wide range a careless host might send.
struct DrawnSetting {
  std::string key;  // a per-station key with %d for the station number
  double lo, hi, wildLo, wildHi;
  bool whole;  // an integer key
};

struct CampaignKeys {
  std::vector<DrawnSetting> settings;  // in the key table's order
  std::vector<std::string> names;      // the stored text keys (%d: station), drawn as names
  std::string modeKey;                 // the station mode key, %d for the station
  std::string allModesKey;             // the key that sets every station's mode
  std::vector<std::string> modes;      // the mode texts, as often as each is drawn
  // Each key of a setting with an all-stations form, to that form's key: a setting held in force
  // in either form keeps the campaign off both.
  std::map<std::string, std::string> family;
  // The schema's settings the campaigns draw in no settings line, with the reason.
  std::map<std::string, std::string> notDrawn;
};

// Reads them from a protocol schema's text; an empty set (and the reason in *error) when the
// text is not such a schema.
CampaignKeys campaignKeysFromSchema(const std::string& schemaText, std::string* error);

// Those of the controller this twin is built with.
const CampaignKeys& controllerCampaignKeys();

}  // namespace safety
}  // namespace twin
