// The recorder's clock hold: the twin's clock hold at HOST:PORT (qelo-sim --hold-port, docs/twin.md
// "Clock hold"), connected again after it is lost, through the shared clock hold client.
#pragma once

#include <cstdint>
#include <string>

#include "hostnet/clock_hold_client.h"

namespace record {

class HoldClock {
 public:
  HoldClock(std::string host, int port) : host_(std::move(host)), port_(port) {}

  // Connects and holds the clock where it stands; *nowMs is that controller time.
  bool connect(uint64_t* nowMs, int timeoutMs, std::string* error);
  // Lets the clock run to `ms` and waits until it stands there; *nowMs is where it stands (later
  // than `ms` when that time had already passed).
  bool runUntil(uint64_t ms, uint64_t* nowMs, int timeoutMs, std::string* error) {
    return line_.runUntil(ms, nowMs, timeoutMs, error);
  }
  bool connected() const { return line_.connected(); }
  std::string name() const { return host_ + ":" + std::to_string(port_); }

 private:
  std::string host_;
  int port_;
  hostnet::ClockHoldClient line_;
};

// "HOST:PORT" into its parts; false with *error.
bool parseHostPort(const std::string& address, std::string* host, int* port, std::string* error);

}  // namespace record
