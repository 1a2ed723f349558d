// The simulated I2C bus behind Wire: devices answer at their 7-bit addresses, and the bus
// counts the traffic each address sees and the time it would take on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  // A write transaction (address acknowledged). Returns false to NACK the data. An empty
  // write is a presence probe.
  virtual bool onWrite(const uint8_t* data, size_t size) = 0;
  // A read transaction: fills up to `size` bytes, returns how many were sent. 0 means the
  // device did not acknowledge the read; a shorter answer is padded with 0xFF, as the
  // master clocks the idle bus.
  virtual size_t onRead(uint8_t* data, size_t size) = 0;
};

// Attaching nullptr detaches. A detached address is not acknowledged.
void i2cAttach(uint8_t address, I2cDevice* device);

// Whether a write is acknowledged depends only on its address and its first byte (none for a
// probe) until this count changes: attaching or detaching a device changes it, and so must a
// device that starts or stops refusing a command. The controller image on the emulated CPU
// relies on it to let a write whose answer it knows travel without waiting (the twin checks).
uint32_t i2cAckEpoch();
void i2cAcksMayChange();
I2cDevice* i2cDevice(uint8_t address);
uint32_t i2cClockHz();
bool i2cStarted();

// Traffic per address since the last reset.
struct I2cTraffic {
  uint64_t transactions = 0;  // write and read transactions, probes included
  uint64_t writes = 0;
  uint64_t reads = 0;
  uint64_t bytesWritten = 0;  // data bytes, address bytes not counted
  uint64_t bytesRead = 0;
  uint64_t nacks = 0;      // transactions the device did not acknowledge
  uint64_t busTimeNs = 0;  // time on the wire at the clock in force when each ran
};

I2cTraffic i2cTraffic(uint8_t address);
I2cTraffic i2cTotalTraffic();
void i2cResetTraffic();

// Accounts traffic that reaches the bus without going through Wire (a device library that
// talks to its modules directly): a write of `bytesWritten` bytes when it is not 0, then a
// read of `bytesRead` bytes when it is not 0; both 0 counts one probe.
void i2cAccount(uint8_t address, size_t bytesWritten, size_t bytesRead, bool acknowledged = true);

// Wire time of one transaction carrying `dataBytes` bytes: start, address byte, data bytes
// (each 8 bits and an acknowledge bit), stop.
uint64_t i2cTransactionNs(size_t dataBytes, uint32_t clockHz);

// Optional log of every transaction, for tests that check the bytes on the wire.
struct I2cTransaction {
  uint8_t address = 0;
  bool read = false;
  bool acknowledged = false;
  bool stop = true;            // false: ended with a repeated start
  bool probe = false;          // an empty write, carried out as a one-byte read
  std::vector<uint8_t> bytes;  // as written (refused or not), or as read
};

void i2cSetLogging(bool on);
const std::vector<I2cTransaction>& i2cLog();
void i2cClearLog();

}  // namespace host
