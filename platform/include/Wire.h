// Arduino I2C bus (host stand-in over the simulated bus).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "api/Print.h"

namespace arduino {

class TwoWire : public Stream {
 public:
  void begin();
  void end();
  void setClock(uint32_t hz);
  void beginTransmission(uint8_t address);
  uint8_t endTransmission(bool sendStop = true);
  uint8_t requestFrom(uint8_t address, size_t quantity, bool sendStop = true);
  size_t write(uint8_t b) override;
  size_t write(const uint8_t* data, size_t size) override;
  using Print::write;
  int available() override;
  int read() override;
  int peek() override;

 private:
  static const size_t kBufferSize = 256;
  uint8_t txAddress_ = 0;
  uint8_t tx_[kBufferSize];
  size_t txLen_ = 0;
  bool txOverflow_ = false;
  uint8_t rx_[kBufferSize];
  size_t rxLen_ = 0;
  size_t rxPos_ = 0;
};

}  // namespace arduino

using arduino::TwoWire;
extern arduino::TwoWire Wire;
