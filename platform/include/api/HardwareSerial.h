// Serial port interface of the Arduino core API.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "api/Stream.h"

namespace arduino {

// Abstract serial port that makes the inherited input, single-byte write and flush() pure again,
// so a concrete port must define them along with begin(), end() and the bool test.
class HardwareSerial : public Stream {
 public:
  virtual void begin(unsigned long) = 0;
  virtual void begin(unsigned long baudrate, uint16_t config) = 0;
  virtual void end() = 0;
  int available(void) override = 0;
  int peek(void) override = 0;
  int read(void) override = 0;
  void flush(void) override = 0;
  size_t write(uint8_t) override = 0;
  using Print::write;
  virtual operator bool() = 0;
};

}  // namespace arduino
