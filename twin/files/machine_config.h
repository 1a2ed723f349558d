// The machine the twin simulates: which expansion modules and drivers are fitted, and the
// plant's parameters. Read from a YAML file a person edits (twin/machines/default.yaml shows
// every key with the default machine's value); keys left out keep their defaults.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>

#include "sim/machine/machine.h"

namespace twin {

using MachineConfig = sim::MachineConfig;

// Parses YAML text into *out, starting from the defaults. On error returns false with a message
// naming the line and the key, and leaves *out unchanged.
bool parseMachineConfig(const std::string& text, MachineConfig* out, std::string* error);
// The same, starting from *inout (a scenario's machine section over the machine file's).
bool applyMachineConfig(const std::string& text, MachineConfig* inout, std::string* error);
// The same from a node already read (its messages name the lines of the file it came from).
bool applyMachineNode(const YAML::Node& root, MachineConfig* inout, std::string* error);

// A date and time in UTC, "YYYY-MM-DD HH:MM:SS" (as RTC_SETUP takes it), to seconds since 1970;
// false when it is not one (a day past the month's end included).
bool parseUtcTime(const std::string& text, int64_t* seconds);
bool loadMachineConfig(const std::string& path, MachineConfig* out, std::string* error);

// Reads a whole file; false with a message when it cannot.
bool readTextFile(const std::string& path, std::string* text, std::string* error);

}  // namespace twin
