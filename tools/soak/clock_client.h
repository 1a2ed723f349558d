// The driver's side of the twin's clock hold (qelo-sim --hold-port): one line out, one back.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

class ClockClient {
 public:
  ~ClockClient();
  bool connect(int port, std::string* error);
  // Lets the clock run to `ms` and waits until it stands there; *now is where it stands.
  bool runUntil(uint64_t ms, uint64_t* now, double timeoutS, std::string* error);

 private:
  int fd_ = -1;
  std::string pending_;
};

}  // namespace soak
