// The USB port's pieces that do not depend on where its bytes go, shared by the host platform
// and the emulated controller's (platform/target/): the port as the runtime library's file handle,
// and the calls that reduce to the port's own.
#include <Serial.h>

namespace {

// The port as the runtime library's file handle (standard output and error).
class ConsoleHandle : public mbed::FileHandle {
 public:
  ssize_t write(const void* buffer, size_t size) override {
    return static_cast<ssize_t>(Serial.write(static_cast<const uint8_t*>(buffer), size));
  }
  ssize_t read(void* buffer, size_t size) override {
    size_t n = 0;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (n < size) {
      const int b = Serial.read();
      if (b < 0) break;
      p[n++] = static_cast<uint8_t>(b);
    }
    return static_cast<ssize_t>(n);
  }
};

ConsoleHandle consoleHandle;

}  // namespace

namespace arduino {

// The frame format is the USB port's own: only the rate reaches the port.
void UART::begin(unsigned long baud, uint16_t) {
  begin(baud);
}
void UART::flush() {}
size_t UART::write(uint8_t b) {
  return write(&b, 1);
}
UART::operator mbed::FileHandle*() {
  return &consoleHandle;
}

}  // namespace arduino
