// Fuzzes the dispatcher: whole command lines after a normal start-up, a scan after each.
#include "protocol/dispatch.h"
#include "rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrig::playLines(data, size, [](const std::string& line) { Do_JSON(line.c_str()); });
  return 0;
}
