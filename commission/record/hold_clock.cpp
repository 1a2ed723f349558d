// A persistent TCP connection to the twin's clock hold: one line out, one line back.
#include "commission/record/hold_clock.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "commission/record/link.h"
#include "hostnet/loopback_http.h"

namespace record {

bool parseHostPort(const std::string& address, std::string* host, int* port, std::string* error) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    *error = "'" + address + "' is not HOST:PORT (e.g. 127.0.0.1:40113)";
    return false;
  }
  const std::string p = address.substr(colon + 1);
  char* end = nullptr;
  const long v = std::strtol(p.c_str(), &end, 10);
  if (p.empty() || *end != '\0' || v < 1 || v > 65535) {
    *error = "'" + p + "' is not a port (1 to 65535)";
    return false;
  }
  *host = address.substr(0, colon);
  *port = static_cast<int>(v);
  return true;
}

void HoldClock::disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pending_.clear();
}

bool HoldClock::connect(uint64_t* nowMs, int timeoutMs, std::string* error) {
  disconnect();
  std::string why;
  fd_ = connectTcp(host_, port_, timeoutMs, &why);
  if (fd_ < 0) {
    *error = "the clock hold: " + why;
    return false;
  }
  // A time already passed holds the clock where it stands, and the answer says where.
  return runUntil(0, nowMs, timeoutMs, error);
}

bool HoldClock::runUntil(uint64_t ms, uint64_t* nowMs, int timeoutMs, std::string* error) {
  if (fd_ < 0) {
    *error = "the clock hold is not connected";
    return false;
  }
  std::string why;
  if (!hostnet::sendAll(fd_, std::to_string(ms) + "\n", &why)) {
    *error = "the clock hold is gone: " + why;
    disconnect();
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      const std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      char* end = nullptr;
      *nowMs = std::strtoull(line.c_str(), &end, 10);
      if (line.empty() || *end != '\0') {
        *error = "the clock hold answered '" + line.substr(0, 40) + "', not a time";
        disconnect();
        return false;
      }
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd_, POLLIN, 0};
    const int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *error = "the clock did not reach " + std::to_string(ms) + " ms within " +
               std::to_string(timeoutMs) + " ms";
      disconnect();
      return false;
    }
    char buf[256];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "the clock hold closed";
      disconnect();
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace record
