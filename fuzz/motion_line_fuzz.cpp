// Fuzzes the JSON motion command lines sent to the stepper and actuator drivers.
#include "motion/QELO_STEPPER_R1.h"
#include "rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrig::playLines(data, size, [](const std::string& line) { i2cSendLine(line.c_str()); });
  return 0;
}
