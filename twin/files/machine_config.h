// The machine the twin simulates: which expansion modules and drivers are fitted, and the
// plant's parameters. Read from a YAML file a person edits (twin/machines/default.yaml shows
// every key with the default machine's value); keys left out keep their defaults.
#pragma once

#include <string>

#include "sim/machine/machine.h"

namespace twin {

using MachineConfig = sim::MachineConfig;

// Parses YAML text into *out, starting from the defaults. On error returns false with a message
// naming the line and the key, and leaves *out unchanged.
bool parseMachineConfig(const std::string& text, MachineConfig* out, std::string* error);
bool loadMachineConfig(const std::string& path, MachineConfig* out, std::string* error);

// Reads a whole file; false with a message when it cannot.
bool readTextFile(const std::string& path, std::string* text, std::string* error);

}  // namespace twin
