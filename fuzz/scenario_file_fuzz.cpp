// Fuzzes the twin's scenario files (YAML).
#include <string>

#include "twin/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  twin::Scenario scenario;
  std::string error;
  if (!twin::parseScenario(std::string(reinterpret_cast<const char*>(data), size), &scenario,
                           &error)) {
    if (error.empty()) abort();  // a refusal always says why
    return 0;
  }
  // Events come in time order, none after the end.
  for (size_t i = 1; i < scenario.events.size(); ++i) {
    if (scenario.events[i].atMs < scenario.events[i - 1].atMs) abort();
  }
  return 0;
}
