// The controller's I2C bus (host stand-in over the simulated bus, platform/host/i2c.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Arduino.h"

namespace arduino {

// Bus master with a fixed 256-byte buffer for each direction. A send is beginTransmission(),
// write() calls, then endTransmission(); a receive is requestFrom(), then read() while available()
// is above 0.
class MbedI2C : public Stream {
 public:
  MbedI2C() {}
  virtual void begin();
  virtual void end();
  virtual void setClock(uint32_t freq);
  virtual void beginTransmission(uint8_t address);
  virtual uint8_t endTransmission(bool stopBit);
  virtual uint8_t endTransmission(void);
  virtual size_t requestFrom(uint8_t address, size_t len, bool stopBit);
  virtual size_t requestFrom(uint8_t address, size_t len);
  size_t write(uint8_t data) override;
  // Without this overload write(0) would be ambiguous, since the literal converts to both uint8_t
  // and const char*. Higher bits are dropped: 0x1FF sends 0xFF.
  virtual size_t write(int data) { return write(static_cast<uint8_t>(data)); }
  virtual size_t write(const uint8_t* data, int len);
  using Print::write;
  int read() override;
  int peek() override;
  void flush() override {}
  int available() override;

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

extern arduino::MbedI2C Wire;
typedef arduino::MbedI2C TwoWire;
