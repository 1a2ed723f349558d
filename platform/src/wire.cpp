#include <Wire.h>

#include <cstring>

#include "platform/host/i2c.h"

namespace host {
namespace {

struct Bus {
  I2cDevice* devices[128] = {};
  uint32_t clockHz = 100000;
  bool started = false;
  I2cTraffic traffic[128];
  I2cTraffic total;  // the sum of traffic[], kept as it changes: every scan asks for it
  bool logging = false;
  uint32_t ackEpoch = 0;
};

// Constant-initialized (no guard on each of the several hundred transactions a scan, and ready
// before any constructor runs); the log, which needs a constructor, lives apart.
Bus theBus;
static_assert((Bus(), true), "the bus must be built at compile time");

Bus& bus() {
  return theBus;
}

std::vector<I2cTransaction>& transactionLog() {
  static std::vector<I2cTransaction> log;
  return log;
}

// Kept out of line: the log is for tests, and its vector code would stop record() being inlined
// into every transaction.
__attribute__((noinline)) void logTransaction(uint8_t address, bool read, const uint8_t* data,
                                              size_t size, bool acked, bool stop, bool probe) {
  I2cTransaction tr;
  tr.address = address;
  tr.read = read;
  tr.acknowledged = acked;
  tr.stop = stop;
  tr.probe = probe;
  if (data && size) tr.bytes.assign(data, data + size);
  transactionLog().push_back(std::move(tr));
}

inline void count(I2cTraffic& t, bool read, size_t size, bool acked, uint64_t ns) {
  ++t.transactions;
  if (read) {
    ++t.reads;
    t.bytesRead += acked ? size : 0;
  } else {
    ++t.writes;
    t.bytesWritten += size;
  }
  if (!acked) ++t.nacks;
  // A NACKed address ends the transaction after the address byte.
  t.busTimeNs += ns;
}

inline void record(Bus& b, uint8_t address, bool read, const uint8_t* data, size_t size, bool acked,
                   bool stop, bool probe = false) {
  const uint64_t ns = i2cTransactionNs(acked ? size : 0, b.clockHz);
  count(b.traffic[address & 0x7F], read, size, acked, ns);
  count(b.total, read, size, acked, ns);
  if (b.logging) logTransaction(address, read, data, size, acked, stop, probe);
}

}  // namespace

void i2cAttach(uint8_t address, I2cDevice* device) {
  if (address < 128) bus().devices[address] = device;
  i2cAcksMayChange();
}
uint32_t i2cAckEpoch() {
  return bus().ackEpoch;
}
void i2cAcksMayChange() {
  ++bus().ackEpoch;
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

uint64_t i2cTransactionNs(size_t dataBytes, uint32_t clockHz) {
  if (clockHz == 0) return 0;
  const uint64_t bits = 1 + 9 * (1 + static_cast<uint64_t>(dataBytes)) + 1;
  return bits * 1000000000ull / clockHz;
}

I2cTraffic i2cTraffic(uint8_t address) {
  return bus().traffic[address & 0x7F];
}

I2cTraffic i2cTotalTraffic() {
  return bus().total;
}

void i2cResetTraffic() {
  for (I2cTraffic& t : bus().traffic) t = I2cTraffic();
  bus().total = I2cTraffic();
}

void i2cAccount(uint8_t address, size_t bytesWritten, size_t bytesRead, bool acknowledged) {
  Bus& b = bus();
  if (bytesWritten > 0 || bytesRead == 0) {
    record(b, address, false, nullptr, bytesWritten, acknowledged, true);
  }
  if (bytesRead > 0) record(b, address, true, nullptr, bytesRead, acknowledged, true);
}

void i2cSetLogging(bool on) {
  bus().logging = on;
}
const std::vector<I2cTransaction>& i2cLog() {
  return transactionLog();
}
void i2cClearLog() {
  transactionLog().clear();
}

}  // namespace host

namespace arduino {

using TwoWire = MbedI2C;

void TwoWire::begin() {
  host::bus().started = true;
}
void TwoWire::end() {
  host::bus().started = false;
}
void TwoWire::setClock(uint32_t hz) {
  host::bus().clockHz = hz;
}

// As the controller's core reports it: 0 success, 2 for any NACK (address or data), 1 when
// more bytes were queued than the buffer holds (nothing is sent then).
uint8_t TwoWire::endTransmission(bool sendStop) {
  if (txOverflow_) return 1;
  const uint8_t address = txAddress_ & 0x7F;
  host::Bus& b = host::bus();
  host::I2cDevice* dev = b.devices[address];
  const bool acked = dev && dev->onWrite(tx_, txLen_);
  if (txLen_ == 0) {
    // The core probes with a one-byte read when nothing is queued.
    host::record(b, address, true, nullptr, 1, acked, sendStop, true);
  } else {
    host::record(b, address, false, tx_, txLen_, acked, sendStop);
  }
  return acked ? 0 : 2;
}

// Either the full quantity arrives or nothing: a device that answers with fewer bytes leaves
// the rest of the bytes at the idle bus level (0xFF).
size_t TwoWire::requestFrom(uint8_t address, size_t quantity, bool sendStop) {
  rxLen_ = rxPos_ = 0;
  address &= 0x7F;
  if (quantity > kBufferSize) quantity = kBufferSize;  // the core reads at most its buffer
  if (quantity == 0) return 0;
  host::Bus& b = host::bus();
  host::I2cDevice* dev = b.devices[address];
  size_t got = dev ? dev->onRead(rx_, quantity) : 0;
  if (got == 0) {
    host::record(b, address, true, nullptr, quantity, false, sendStop);
    return 0;
  }
  if (got < quantity) std::memset(rx_ + got, 0xFF, quantity - got);
  rxLen_ = quantity;
  host::record(b, address, true, rx_, quantity, true, sendStop);
  return rxLen_;
}

}  // namespace arduino

arduino::MbedI2C Wire;
