#include <Wire.h>

#include <cstring>

#include "platform/host/i2c.h"

namespace host {
namespace {

struct Bus {
  I2cDevice* devices[128] = {};
  uint32_t clockHz = 100000;
  bool started = false;
};

Bus& bus() {
  static Bus b;
  return b;
}

}  // namespace

void i2cAttach(uint8_t address, I2cDevice* device) {
  if (address < 128) bus().devices[address] = device;
}
I2cDevice* i2cDevice(uint8_t address) {
  return address < 128 ? bus().devices[address] : nullptr;
}
uint32_t i2cClockHz() {
  return bus().clockHz;
}
bool i2cStarted() {
  return bus().started;
}

}  // namespace host

namespace arduino {

void TwoWire::begin() {
  host::bus().started = true;
}
void TwoWire::end() {
  host::bus().started = false;
}
void TwoWire::setClock(uint32_t hz) {
  host::bus().clockHz = hz;
}

void TwoWire::beginTransmission(uint8_t address) {
  txAddress_ = address;
  txLen_ = 0;
  txOverflow_ = false;
}

size_t TwoWire::write(uint8_t b) {
  if (txLen_ >= kBufferSize) {
    txOverflow_ = true;
    return 0;
  }
  tx_[txLen_++] = b;
  return 1;
}

size_t TwoWire::write(const uint8_t* data, size_t size) {
  size_t n = 0;
  while (n < size && write(data[n])) ++n;
  return n;
}

// Results as the Arduino core reports them: 0 success, 1 data too long, 2 address NACK,
// 3 data NACK.
uint8_t TwoWire::endTransmission(bool sendStop) {
  (void)sendStop;
  if (txOverflow_) return 1;
  host::I2cDevice* dev = host::i2cDevice(txAddress_);
  if (!dev) return 2;
  return dev->onWrite(tx_, txLen_) ? 0 : 3;
}

uint8_t TwoWire::requestFrom(uint8_t address, size_t quantity, bool sendStop) {
  (void)sendStop;
  rxLen_ = rxPos_ = 0;
  if (quantity > kBufferSize) quantity = kBufferSize;
  host::I2cDevice* dev = host::i2cDevice(address);
  if (!dev || quantity == 0) return 0;
  rxLen_ = dev->onRead(rx_, quantity);
  if (rxLen_ > quantity) rxLen_ = quantity;
  return static_cast<uint8_t>(rxLen_);
}

int TwoWire::available() {
  return static_cast<int>(rxLen_ - rxPos_);
}
int TwoWire::read() {
  return rxPos_ < rxLen_ ? rx_[rxPos_++] : -1;
}
int TwoWire::peek() {
  return rxPos_ < rxLen_ ? rx_[rxPos_] : -1;
}

}  // namespace arduino

arduino::TwoWire Wire;
