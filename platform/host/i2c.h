// The simulated I2C bus behind Wire: devices answer at their 7-bit addresses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  // A write transaction (address acknowledged). Returns false to NACK the data.
  virtual bool onWrite(const uint8_t* data, size_t size) = 0;
  // A read transaction: fills up to `size` bytes, returns how many were sent.
  virtual size_t onRead(uint8_t* data, size_t size) = 0;
};

// Attaching nullptr detaches. A detached address is not acknowledged.
void i2cAttach(uint8_t address, I2cDevice* device);
I2cDevice* i2cDevice(uint8_t address);
uint32_t i2cClockHz();
bool i2cStarted();

}  // namespace host
