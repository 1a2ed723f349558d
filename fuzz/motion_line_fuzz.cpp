// Fuzzes the JSON motion command lines sent to the stepper and actuator drivers.
#include "motion/QELO_STEPPER_R1.h"
#include "rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrig::powerUp();
  fuzzrig::beginInput();
  bool running = true;
  fuzzrig::forEachLine(data, size, [&](const std::string& line) {
    if (!running) return;
    i2cSendLine(line.c_str());
    running = fuzzrig::scan();
  });
  fuzzrig::takeSerial();
  return 0;
}
