// Fuzzes the twin's machine files (YAML): parsing, and fitting what parses.
#include <string>

#include "rig.h"
#include "twin/files/machine_config.h"
#include "sim/machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrig::prepareHost();
  twin::MachineConfig config;
  std::string error;
  if (!twin::parseMachineConfig(std::string(reinterpret_cast<const char*>(data), size), &config,
                                &error)) {
    if (error.empty()) abort();  // a refusal always says why
    return 0;
  }
  sim::machine().install(config);
  sim::machine().clear();
  return 0;
}
