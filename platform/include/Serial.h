// The controller's serial ports (host stand-in): the USB port, backed by the host's serial
// backend (platform/host/serial.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "api/HardwareSerial.h"
#include "platform/FileHandle.h"

namespace arduino {

class UART : public HardwareSerial {
 public:
  UART() {}
  void begin(unsigned long) override;
  void begin(unsigned long baudrate, uint16_t config) override;
  void end() override;
  int available(void) override;
  int peek(void) override;
  int read(void) override;
  void flush(void) override;
  size_t write(uint8_t c) override;
  size_t write(const uint8_t*, size_t) override;
  using Print::write;
  operator bool() override;
  // The port as the runtime library's file handle (its standard streams).
  operator mbed::FileHandle*();
};

}  // namespace arduino

// The USB port.
extern arduino::UART Serial;
