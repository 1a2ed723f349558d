// A poller of its own on the virtual clock, an in-memory serial port, and a stand-in for the
// scan cycle's dispatch step whose replies are streamed the way the dispatcher streams them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comms/QELO_COMMS_POLLER.h"
#include "platform/host/serial.h"
#include "support/http_support.h"

namespace qtest {

class CommsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the HTTP endpoint on a free loopback port; returns that port.
  uint16_t startHttp();
  // Starts raw TCP intake on a free loopback port; returns that port.
  uint16_t startRawTcp();

  // Sends bytes to the serial port, as a host would.
  void send(const std::string& bytes) { serial_->inject(bytes); }
  // Every queued line, oldest first, leaving the queue empty.
  std::vector<std::string> drain();

  // Scan cycle steps 5 and 6: intake, then every queued line through `dispatch` and the HTTP
  // completion.
  void scan();
  // Replies as the dispatcher does: compact with a newline to the serial port, and compact
  // without one to the Ethernet side in HTTP mode.
  void reply(const std::string& key, const std::string& value);

  // By default a line holding "GET" gets {"reply":<line>}; any other line gets no reply.
  std::function<void(const char*)> dispatch_;
  std::vector<std::string> dispatched_;
  std::shared_ptr<::host::MemorySerial> serial_;
  std::unique_ptr<QELO_CommsPoller> c_;
};

}  // namespace qtest
