// The driver's side of the twin's clock hold (qelo-sim --hold-port, docs/twin.md "Clock hold"),
// shared by the commissioning recorder and the soak driver: on one persistent connection, write
// a controller time in ms, read back where the clock stands once it stands there.
#pragma once

#include <cstdint>
#include <string>

namespace hostnet {

class ClockHoldClient {
 public:
  ClockHoldClient() = default;
  ~ClockHoldClient() { disconnect(); }
  ClockHoldClient(const ClockHoldClient&) = delete;
  ClockHoldClient& operator=(const ClockHoldClient&) = delete;

  // Connects to the clock hold on 127.0.0.1:port; false with *error.
  bool connectLoopback(int port, std::string* error);
  // Takes a socket already connected to a clock hold; it is this client's from now on.
  void attach(int fd);
  bool connected() const { return fd_ >= 0; }
  void disconnect();
  // Lets the clock run to `ms` and waits, at most timeoutMs, until it stands there; *nowMs is
  // where it stands (later than `ms` when that time had already passed, so 0 holds the clock
  // where it is). Any failure disconnects, with the reason in *error.
  bool runUntil(uint64_t ms, uint64_t* nowMs, int timeoutMs, std::string* error);

 private:
  bool fail(const std::string& why, std::string* error);

  int fd_ = -1;
  std::string pending_;  // bytes after the last answer's line end
};

}  // namespace hostnet
