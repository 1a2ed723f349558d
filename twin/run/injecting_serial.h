// The controller's serial port with a second source: lines the twin itself sends (scenario
// events, the control endpoint) reach the controller as if the host had typed them. An
// injected line is delivered whole; between injected lines the host's bytes go first.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/serial.h"

namespace twin {

class InjectingSerial : public host::SerialBackend {
 public:
  explicit InjectingSerial(std::shared_ptr<host::SerialBackend> inner) : inner_(std::move(inner)) {}

  // Open while the host holds the port; injected lines are read whether it is or not.
  bool isOpen() override { return hostPresent_ || inner_->isOpen(); }
  int available() override;
  int readByte() override;
  void writeBytes(const uint8_t* data, size_t size) override { inner_->writeBytes(data, size); }
  int pollFd() override { return inner_->pollFd(); }

  void inject(const std::string& bytes);
  // Sees every byte the controller reads, the host's and the injected ones alike (recording).
  void setReadTap(std::function<void(uint8_t)> tap) { tap_ = std::move(tap); }
  // The port counts as held by a host whatever the inner port says (a replayed session's).
  void setHostPresent(bool present) {
    hostPresent_ = present;
    inner_->holdOpen(present);
  }

 private:
  int take();

  std::shared_ptr<host::SerialBackend> inner_;
  std::mutex mtx_;
  std::deque<char> injected_;
  bool midLine_ = false;  // an injected line has begun
  std::function<void(uint8_t)> tap_;
  bool hostPresent_ = false;
};

}  // namespace twin
