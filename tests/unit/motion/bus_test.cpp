// The I2C bus stand-in and the Tic kit's framing on it.
#include <Tic.h>
#include <Wire.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "config/QELO_WIRING.h"
#include "motion_fixture.h"

namespace {

using mtest::MotionTest;
using Strings = std::vector<std::string>;

// Answers reads with a fixed pattern and remembers the last write.
class EchoDevice : public host::I2cDevice {
 public:
  bool onWrite(const uint8_t* data, size_t size) override {
    last.assign(data, data + size);
    return !refuse;
  }
  size_t onRead(uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size && i < answer.size(); ++i) data[i] = answer[i];
    return size < answer.size() ? size : answer.size();
  }
  std::vector<uint8_t> last;
  std::vector<uint8_t> answer;
  bool refuse = false;
};

TEST(I2cBus, AcknowledgesOnlyAttachedDevicesAndCountsTrafficPerAddress) {
  EchoDevice dev;
  dev.answer = {1, 2, 3};
  host::i2cAttach(0x50, &dev);
  host::i2cResetTraffic();
  Wire.begin();
  Wire.setClock(400000);

  Wire.beginTransmission(0x50);
  Wire.write(0xAA);
  Wire.write(0xBB);
  EXPECT_EQ(Wire.endTransmission(), 0);
  EXPECT_EQ(dev.last, (std::vector<uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(Wire.requestFrom(0x50, size_t{3}), 3);
  EXPECT_EQ(Wire.read(), 1);
  EXPECT_EQ(Wire.read(), 2);
  EXPECT_EQ(Wire.read(), 3);
  EXPECT_EQ(Wire.read(), 0) << "the controller's core reads 0 from an empty buffer";

  Wire.beginTransmission(0x51);
  Wire.write(0x01);
  EXPECT_NE(Wire.endTransmission(), 0) << "nobody answers at 0x51";
  EXPECT_EQ(Wire.requestFrom(0x51, size_t{2}), 0);

  const host::I2cTraffic t = host::i2cTraffic(0x50);
  EXPECT_EQ(t.transactions, 2u);
  EXPECT_EQ(t.writes, 1u);
  EXPECT_EQ(t.reads, 1u);
  EXPECT_EQ(t.bytesWritten, 2u);
  EXPECT_EQ(t.bytesRead, 3u);
  EXPECT_EQ(t.nacks, 0u);
  // 400 kHz: 2.5 us a bit; start + (address + n bytes) x 9 bits + stop.
  EXPECT_EQ(host::i2cTransactionNs(2, 400000), 72500u);  // 1 + 3 x 9 + 1 = 29 bits
  EXPECT_EQ(t.busTimeNs, 72500u + 95000u);               // + 1 + 4 x 9 + 1 = 38 bits

  const host::I2cTraffic absent = host::i2cTraffic(0x51);
  EXPECT_EQ(absent.transactions, 2u);
  EXPECT_EQ(absent.nacks, 2u);
  // A NACKed address ends each after the address byte: 1 + 9 + 1 = 11 bits, twice.
  EXPECT_EQ(absent.busTimeNs, 2 * 27500u);
  EXPECT_EQ(host::i2cTotalTraffic().transactions, 4u);
  host::i2cAttach(0x50, nullptr);
}

TEST(I2cBus, ShortAnswersArePaddedAndRefusedDataIsReported) {
  EchoDevice dev;
  dev.answer = {7};
  host::i2cAttach(0x20, &dev);
  EXPECT_EQ(Wire.requestFrom(0x20, size_t{3}), 3) << "a read gives all bytes or none";
  EXPECT_EQ(Wire.read(), 7);
  EXPECT_EQ(Wire.read(), 0xFF);
  dev.refuse = true;
  Wire.beginTransmission(0x20);
  Wire.write(0x01);
  EXPECT_EQ(Wire.endTransmission(), 2);
  // An over-long write is refused whole rather than overrunning the buffer.
  Wire.beginTransmission(0x20);
  for (int i = 0; i < 300; ++i) Wire.write(static_cast<uint8_t>(i));
  EXPECT_EQ(Wire.endTransmission(), 1);
  host::i2cAttach(0x20, nullptr);
}

// A block write queues what the buffer (256 bytes) still holds and reports that count; a block
// that does not fit overflows it, and the transmission is refused whole, as byte by byte.
TEST(I2cBus, BlockWritesFillTheBufferAndOverflowItAsSingleBytesDo) {
  EchoDevice dev;
  host::i2cAttach(0x21, &dev);
  std::vector<uint8_t> block(300);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    int first, second;  // two block writes, in bytes
    size_t queuedFirst, queuedSecond;
    uint8_t status;  // of endTransmission
  } cases[] = {
      {5, 0, 5, 0, 0},     {250, 6, 250, 6, 0}, {250, 10, 250, 6, 1},
      {256, 1, 256, 0, 1}, {300, 0, 256, 0, 1}, {0, -3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    dev.last.clear();
    Wire.beginTransmission(0x21);
    EXPECT_EQ(Wire.write(block.data(), c.first), c.queuedFirst) << c.first << "+" << c.second;
    EXPECT_EQ(Wire.write(block.data() + c.queuedFirst, c.second), c.queuedSecond)
        << c.first << "+" << c.second;
    EXPECT_EQ(Wire.endTransmission(), c.status) << c.first << "+" << c.second;
    const size_t sent = c.status == 0 ? c.queuedFirst + c.queuedSecond : 0;
    EXPECT_EQ(dev.last, std::vector<uint8_t>(block.begin(), block.begin() + sent))
        << c.first << "+" << c.second;
  }
  host::i2cAttach(0x21, nullptr);
}

// The controller image on the emulated CPU sends a write whose status it learnt from an earlier
// one (same address, same first byte) without waiting, as long as the acknowledge epoch stands:
// every change that can make a device answer otherwise must move the epoch.
TEST_F(MotionTest, AWriteIsAcknowledgedByItsAddressAndFirstByteUntilTheEpochMoves) {
  start();
  sim::SmcDevice* smc = sim::machine().actuator(1);
  ASSERT_NE(smc, nullptr);
  const uint8_t tic = qelo_wiring::ticBusAddress(1);
  const uint8_t actuator = qelo_wiring::smcBusAddress(1);
  auto write = [](uint8_t address, std::vector<uint8_t> bytes) {
    Wire.beginTransmission(address);
    for (uint8_t b : bytes) Wire.write(b);
    return Wire.endTransmission();
  };
  // Writes of every kind, well formed or not, to present and absent devices: the same address
  // and first byte give the same status however the rest differs.
  const struct {
    uint8_t address;
    std::vector<uint8_t> a, b;
  } pairs[] = {
      {tic, {0xE3, 0, 0, 0, 0}, {0xE3, 0xFF, 0xFF, 0xFF, 0xFF}},  // set target velocity
      {tic, {0x8C}, {0x8C, 1, 2}},                                // reset command timeout
      {tic, {}, {}},                                              // probe
      {actuator, {0x85, 1, 2}, {0x85, 0xFF}},                     // motor forward, bad data
      {actuator, {0x83}, {0x83, 7}},                              // exit safe start, malformed
      {0x7E, {0x01}, {0x01, 2}},                                  // nobody there
  };
  const uint32_t epoch = host::i2cAckEpoch();
  for (const auto& p : pairs) {
    SCOPED_TRACE(static_cast<int>(p.address));
    EXPECT_EQ(write(p.address, p.a), write(p.address, p.b));
  }
  for (int i = 0; i < 20; ++i) scan();
  EXPECT_EQ(host::i2cAckEpoch(), epoch) << "scans and traffic leave the epoch";

  // What may change an acknowledge moves the epoch, before the changed answer can be seen.
  const std::function<void()> changes[] = {
      [&] { smc->setRefuseCommand(0x85); },
      [&] { smc->setRefuseCommand(0); },
      [&] { host::i2cAttach(actuator, nullptr); },
      [&] { host::i2cAttach(actuator, smc); },
  };
  for (const auto& change : changes) {
    const uint32_t before = host::i2cAckEpoch();
    change();
    EXPECT_NE(host::i2cAckEpoch(), before);
  }
}

TEST(I2cBus, ExternalTrafficIsAccountedAtTheClockInForce) {
  host::i2cResetTraffic();
  Wire.setClock(100000);
  host::i2cAccount(0x0A, 4, 0);
  Wire.setClock(400000);
  host::i2cAccount(0x0A, 2, 8);
  host::i2cAccount(0x0B, 0, 0, false);
  const host::I2cTraffic a = host::i2cTraffic(0x0A);
  EXPECT_EQ(a.transactions, 3u);
  EXPECT_EQ(a.bytesWritten, 6u);
  EXPECT_EQ(a.bytesRead, 8u);
  // 4 bytes at 100 kHz: (1 + 5 x 9 + 1) bits x 10 us = 470 us; then at 400 kHz (2.5 us a bit)
  // 2 bytes written, 29 bits = 72.5 us, and 8 bytes read, 1 + 9 x 9 + 1 = 83 bits = 207.5 us.
  EXPECT_EQ(a.busTimeNs, 470000u + 72500u + 207500u);
  EXPECT_EQ(host::i2cTraffic(0x0B).nacks, 1u);
  EXPECT_EQ(host::i2cTraffic(0x0B).busTimeNs, 27500u);  // the address byte alone, 11 bits
}

// Each kit operation is one transaction in the driver's command formats: quick, 7-bit and
// 32-bit little-endian writes, and reads as command + offset, repeated start, then the bytes.
TEST_F(MotionTest, TicKitFramesEveryOperationAsOneTransaction) {
  install();
  TicI2C tic(34);
  tic.setTargetPosition(1234567890);
  tic.setTargetPosition(-2);
  tic.haltAndHold();
  tic.goHomeForward();
  tic.goHomeReverse();
  tic.setMaxSpeed(500000000);
  tic.setMaxAccel(50000);
  tic.setMaxDecel(50000);
  tic.haltAndSetPosition(0);
  tic.enterSafeStart();
  tic.exitSafeStart();
  tic.energize();
  tic.deenergize();
  tic.clearDriverError();
  tic.resetCommandTimeout();
  EXPECT_EQ(traffic(34), (Strings{"E0 D2 02 96 49", "E0 FE FF FF FF", "89", "97 01", "97 00",
                                  "E6 00 65 CD 1D", "EA 50 C3 00 00", "E9 50 C3 00 00",
                                  "EC 00 00 00 00", "8F", "83", "85", "86", "8A", "8C"}));
  clearBus();
  EXPECT_EQ(tic.getCurrentPosition(), 0);
  tic.getDigitalReading(TicPin::RX);
  tic.getHomingActive();
  EXPECT_EQ(traffic(34), (Strings{"A1 22 +", "read 4", "A1 47 +", "read 1", "A1 01 +", "read 1"}));
  EXPECT_EQ(tic.getLastError(), 0);
}

TEST_F(MotionTest, TicKitReadsZeroWhenTheDriverDoesNotAnswer) {
  install();
  TicI2C tic(34);
  tic.haltAndSetPosition(-77);
  EXPECT_EQ(tic.getCurrentPosition(), -77);
  sim::machine().removeMotion();
  EXPECT_EQ(tic.getCurrentPosition(), 0);
  EXPECT_NE(tic.getLastError(), 0);
  EXPECT_FALSE(tic.getDigitalReading(TicPin::SCL));
  EXPECT_FALSE(tic.getForwardLimitActive());
}

}  // namespace
