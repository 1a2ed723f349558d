#include <Arduino.h>
#include <Tic.h>

#include <cstring>

void TicBase::reset() {
  commandQuick(TicCommand::Reset);
  // The driver's serial and I2C interfaces are unreliable for a short while after a reset.
  delay(10);
}

// Reading also clears the flags in the driver, so the returned bits are the caller's only copy.
uint32_t TicBase::getErrorsOccurred() {
  uint8_t b[4];
  getSegment(TicCommand::GetVariableAndClearErrorsOccurred, TicVar::ErrorsOccurred, 4, b);
  return b[0] | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

uint8_t TicBase::getVar8(uint8_t offset) {
  uint8_t b = 0;
  getSegment(TicCommand::GetVariable, offset, 1, &b);
  return b;
}

uint16_t TicBase::getVar16(uint8_t offset) {
  uint8_t b[2];
  getSegment(TicCommand::GetVariable, offset, 2, b);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TicBase::getVar32(uint8_t offset) {
  uint8_t b[4];
  // The low byte comes first: 90 01 00 00 in hex is 0x190, or 400. The casts keep a set top bit
  // out of a signed shift.
  getSegment(TicCommand::GetVariable, offset, 4, b);
  return b[0] | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

// Each message goes to the bus in one write of its bytes (the driver's command set is sent a
// dozen times a scan).
void TicI2C::commandQuick(TicCommand cmd) {
  _bus->beginTransmission(_address);
  _bus->write(static_cast<uint8_t>(cmd));
  _lastError = _bus->endTransmission();
}

void TicI2C::commandW32(TicCommand cmd, uint32_t value) {
  const uint8_t b[5] = {static_cast<uint8_t>(cmd), static_cast<uint8_t>(value),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
  _bus->beginTransmission(_address);
  _bus->write(b, 5);
  _lastError = _bus->endTransmission();
}

void TicI2C::commandW7(TicCommand cmd, uint8_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(cmd), static_cast<uint8_t>(value & 0x7F)};
  _bus->beginTransmission(_address);
  _bus->write(b, 2);
  _lastError = _bus->endTransmission();
}

// The command and offset go out with a repeated start; any failure leaves the caller's
// buffer zeroed.
void TicI2C::getSegment(TicCommand cmd, uint8_t offset, uint8_t length, void* buffer) {
  std::memset(buffer, 0, length);
  const uint8_t b[2] = {static_cast<uint8_t>(cmd), offset};
  _bus->beginTransmission(_address);
  _bus->write(b, 2);
  _lastError = _bus->endTransmission(false);
  if (_lastError) return;
  uint8_t got = _bus->requestFrom(_address, length);
  if (got != length) {
    _lastError = 50;
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (uint8_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(_bus->read());
}
