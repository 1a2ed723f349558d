// Fuzzes the dispatcher: whole command lines after a normal start-up, a scan after each.
#include "protocol/dispatch.h"
#include "rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrig::powerUp();
  fuzzrig::beginInput();
  bool running = true;
  fuzzrig::forEachLine(data, size, [&](const std::string& line) {
    if (!running) return;
    Do_JSON(line.c_str());
    running = fuzzrig::scan();
  });
  fuzzrig::takeSerial();
  return 0;
}
