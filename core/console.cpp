// The runtime library's standard output and error go to the USB serial port.
#include <Arduino.h>

namespace mbed {

FileHandle* mbed_override_console(int fd) {
  (void)fd;
  return static_cast<FileHandle*>(Serial);
}

FileHandle* mbed_target_override_console(int fd) {
  (void)fd;
  return static_cast<FileHandle*>(Serial);
}

}  // namespace mbed
