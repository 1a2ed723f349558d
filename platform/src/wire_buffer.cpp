// The I2C bus's transmit and receive buffers as the controller's core keeps them, shared by the
// host platform (platform/src/wire.cpp) and the emulated controller's (platform/target/): bytes
// are queued until endTransmission() and read from what the last requestFrom() brought.
#include <Wire.h>
#include <string.h>

namespace arduino {

void MbedI2C::beginTransmission(uint8_t address) {
  txAddress_ = address;
  txLen_ = 0;
  txOverflow_ = false;
}

size_t MbedI2C::write(uint8_t b) {
  if (txLen_ >= kBufferSize) {
    txOverflow_ = true;
    return 0;
  }
  tx_[txLen_++] = b;
  return 1;
}

// As many bytes as the buffer still holds, queued at once; the rest overflow it (nothing is sent
// then), as byte by byte.
size_t MbedI2C::write(const uint8_t* data, int len) {
  if (len <= 0) return 0;
  size_t n = static_cast<size_t>(len);
  if (n > kBufferSize - txLen_) {
    n = kBufferSize - txLen_;
    txOverflow_ = true;
  }
  memcpy(tx_ + txLen_, data, n);
  txLen_ += n;
  return n;
}

uint8_t MbedI2C::endTransmission(void) {
  return endTransmission(true);
}

size_t MbedI2C::requestFrom(uint8_t address, size_t quantity) {
  return requestFrom(address, quantity, true);
}

int MbedI2C::available() {
  return static_cast<int>(rxLen_ - rxPos_);
}
// The controller's core reads 0 from an empty buffer.
int MbedI2C::read() {
  return rxPos_ < rxLen_ ? rx_[rxPos_++] : 0;
}
int MbedI2C::peek() {
  return rxPos_ < rxLen_ ? rx_[rxPos_] : 0;
}

}  // namespace arduino
