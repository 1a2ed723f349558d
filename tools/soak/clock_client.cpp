// A persistent loopback connection to the twin's clock hold: a round trip per controller second.
// Not HTTP: the connection and its writes are the shared client's, the line reading its own.
#include "clock_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "hostnet/loopback_http.h"

namespace soak {

// Sends a target time in milliseconds as one decimal line over a connection kept open between
// calls, then blocks until a line comes back with the time reached. connect() must succeed before
// runUntil(), and pending_ carries bytes received past a line end into the next call.
ClockClient::~ClockClient() {
  if (fd_ >= 0) close(fd_);
}

bool ClockClient::connect(int port, std::string* error) {
  std::string why;
  fd_ = hostnet::connectLoopback(port, &why);
  if (fd_ < 0) *error = "the clock hold: " + why;
  return fd_ >= 0;
}

bool ClockClient::runUntil(uint64_t ms, uint64_t* now, double timeoutS, std::string* error) {
  std::string why;
  if (!hostnet::sendAll(fd_, std::to_string(ms) + "\n", &why)) {
    *error = "the clock hold is gone: " + why;
    return false;
  }
  // Fixed once per call, so a reply arriving in pieces or an interrupted poll does not extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutS);
  for (;;) {
    // TCP may split a line, so the buffer is searched before each wait: after "12" and then
    // "000\n", this pass parses 12000 and erases six characters.
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      *now = std::strtoull(pending_.c_str(), nullptr, 10);
      pending_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd_, POLLIN, 0};
    const int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *error = "the clock did not reach " + std::to_string(ms) + " ms in time";
      return false;
    }
    char buf[256];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "the clock hold closed";
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace soak
