/*
 * Drives a single poller through intake and dispatch without the rest of the firmware. A scan
 * polls the inputs, then records each queued line, passes it to a replaceable callback and lets
 * the poller complete the HTTP exchange. The in-memory port has to be installed before the poller
 * opens its serial side.
 */
#include "unit/comms/comms_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/clock.h"
#include "platform/host/network.h"

namespace qtest {

void CommsTest::SetUp() {
  ::host::setClockMode(::host::ClockMode::Virtual);
  serial_ = std::make_shared<::host::MemorySerial>();
  ::host::setSerialBackend(serial_);
  c_ = std::make_unique<QELO_CommsPoller>();
  c_->beginSerial(Serial, 115200);
  dispatch_ = [this](const char* line) {
    if (std::string(line).find("GET") != std::string::npos) reply("reply", line);
  };
}

void CommsTest::TearDown() {
  c_.reset();
}

uint16_t CommsTest::startHttp() {
  ::host::mapControllerPort(80, {"127.0.0.1", 0});
  // Host port 0 lets the system choose a free port, so the real number is known only after
  // listening has begun.
  c_->beginHttpJson(80);
  return ::host::boundHostPort(80);
}

uint16_t CommsTest::startRawTcp() {
  ::host::mapControllerPort(23, {"127.0.0.1", 0});
  c_->beginEthernet(23);
  return ::host::boundHostPort(23);
}

std::vector<std::string> CommsTest::drain() {
  std::vector<std::string> lines;
  char line[QELO_CommsPoller::MSG_MAX];
  while (c_->getLine(line, sizeof line)) lines.push_back(line);
  return lines;
}

void CommsTest::scan() {
  c_->pollOnce();
  char line[QELO_CommsPoller::MSG_MAX];
  while (c_->getLine(line, sizeof line)) {
    dispatched_.push_back(line);
    dispatch_(line);
    // This runs after the callback, so the default body is used only when the callback sent no
    // reply for the HTTP request.
    c_->finishHttpResponseIfNeeded("{\"OK\":1}");
  }
}

void CommsTest::reply(const std::string& key, const std::string& value) {
  JsonDocument doc;
  doc[key] = value;
  c_->streamJson(doc, QELO_CommsPoller::_UART_USB_, true);
  if (c_->isHttpJsonMode()) c_->streamJson(doc, QELO_CommsPoller::Tcp, false);
}

}  // namespace qtest
