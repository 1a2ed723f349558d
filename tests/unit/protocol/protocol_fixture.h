// Shared fixture of the command protocol tests: the firmware powered up on the virtual clock,
// lines handed straight to the dispatcher, replies read back from the serial port.
#pragma once

// The harness comes first: the JSON library's namespace brings a second `host` into scope.
#include "support/harness.h"

#include <kvstore_global_api.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/dispatch.h"
#include <ArduinoJson.h>

namespace qtest {

class ProtocolTest : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    powerUp();
    scan();
    takeSerial();
  }
  void TearDown() override { ArduinoJson::memory_cap::clearAllocationLimit(); }

  // Everything the dispatcher wrote to the serial port for this line.
  std::string dispatch(const std::string& line) {
    takeSerial();
    Do_JSON(line.c_str());
    return takeSerial();
  }

  // The one-line reply, parsed with its key order kept.
  nlohmann::ordered_json report(const std::string& line) {
    const std::string out = dispatch(line);
    EXPECT_FALSE(out.empty()) << line;
    EXPECT_EQ(out.back(), '\n') << line;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line only: " << out;
    return nlohmann::ordered_json::parse(out, nullptr, false);
  }

  static std::vector<std::string> keysOf(const nlohmann::ordered_json& j) {
    std::vector<std::string> keys;
    if (!j.is_object()) return keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
  }

  // The raw bytes of a stored record; empty when there is none.
  static std::vector<uint8_t> record(const std::string& key) {
    uint8_t buf[256];
    size_t size = 0;
    if (kv_get(key.c_str(), buf, sizeof buf, &size) != MBED_SUCCESS) return {};
    return std::vector<uint8_t>(buf, buf + size);
  }

  template <typename T>
  static std::vector<uint8_t> bytesOf(T v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
  }

  static std::vector<uint8_t> textRecord(const std::string& text) {
    std::vector<uint8_t> out(20, 0);
    std::memcpy(out.data(), text.data(), text.size() < 19 ? text.size() : 19);
    return out;
  }
};

}  // namespace qtest
