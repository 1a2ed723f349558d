/*
 * Fits the simulated motion machine under the firmware and turns the recorded I2C log into short
 * texts and numbers that tests can compare. The log belongs to the host bus, not to the fixture:
 * install() empties it and then turns recording on, and TearDown() removes the machine and
 * switches recording off again. The query methods filter that one log and leave it unchanged, so
 * it grows until clearBus() is called; call that before the step to be checked.
 */
#include "motion_fixture.h"

#include <cstdio>

namespace mtest {

std::string hexBytes(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    if (!s.empty()) s += ' ';
    s += buf;
  }
  return s;
}

// Steps on by one character, so overlapping matches count: "aa" is found twice in "aaa".
int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

void MotionTest::TearDown() {
  sim::machine().removeMotion();
  host::i2cSetLogging(false);
  host::i2cClearLog();
}

void MotionTest::install(const sim::MotionMachineConfig& config) {
  sim::machine().fitMotion(config);
  host::i2cResetTraffic();
  host::i2cClearLog();
  host::i2cSetLogging(true);
}

void MotionTest::clearBus() {
  host::i2cResetTraffic();
  host::i2cClearLog();
}

std::vector<std::string> MotionTest::traffic(uint8_t address) const {
  std::vector<std::string> out;
  for (const host::I2cTransaction& t : host::i2cLog()) {
    if (t.address != address) continue;
    if (t.probe) {
      out.push_back(t.acknowledged ? "probe" : "probe NACK");
    } else if (t.read) {
      out.push_back(t.acknowledged ? "read " + std::to_string(t.bytes.size()) : "read NACK");
    } else {
      out.push_back(hexBytes(t.bytes) + (t.stop ? "" : " +"));
    }
  }
  return out;
}

std::vector<std::string> MotionTest::commands(uint8_t address, uint8_t command) const {
  std::vector<std::string> out;
  for (const host::I2cTransaction& t : host::i2cLog()) {
    if (t.address == address && !t.read && !t.bytes.empty() && t.bytes[0] == command) {
      out.push_back(hexBytes(t.bytes));
    }
  }
  return out;
}

int64_t MotionTest::lastValue(uint8_t address, uint8_t command) const {
  // Bytes are joined without a sign: FE FF FF FF gives 4294967294, not -2, so -1 can only mean
  // that no write matched.
  int64_t v = -1;
  for (const host::I2cTransaction& t : host::i2cLog()) {
    if (t.address == address && !t.read && t.bytes.size() == 5 && t.bytes[0] == command) {
      v = t.bytes[1] | (t.bytes[2] << 8) | (t.bytes[3] << 16) |
          (static_cast<int64_t>(t.bytes[4]) << 24);
    }
  }
  return v;
}

}  // namespace mtest
