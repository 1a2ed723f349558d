// The driver's side of the twin's clock hold (qelo-sim --hold-port, docs/twin.md "Clock hold"):
// write a controller time in ms, read it back once the clock stands there.
#pragma once

#include <cstdint>
#include <string>

namespace record {

class HoldClock {
 public:
  HoldClock(std::string host, int port) : host_(std::move(host)), port_(port) {}
  ~HoldClock() { disconnect(); }
  HoldClock(const HoldClock&) = delete;
  HoldClock& operator=(const HoldClock&) = delete;

  // Connects and holds the clock where it stands; *nowMs is that controller time.
  bool connect(uint64_t* nowMs, int timeoutMs, std::string* error);
  // Lets the clock run to `ms` and waits until it stands there; *nowMs is where it stands (later
  // than `ms` when that time had already passed).
  bool runUntil(uint64_t ms, uint64_t* nowMs, int timeoutMs, std::string* error);
  bool connected() const { return fd_ >= 0; }
  void disconnect();
  std::string name() const { return host_ + ":" + std::to_string(port_); }

 private:
  std::string host_;
  int port_;
  int fd_ = -1;
  std::string pending_;
};

// "HOST:PORT" into its parts; false with *error.
bool parseHostPort(const std::string& address, std::string* host, int* port, std::string* error);

}  // namespace record
