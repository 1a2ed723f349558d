// The clock hold's line protocol on a persistent TCP connection: one line out, one line back.
#include "hostnet/clock_hold_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "hostnet/loopback_http.h"

namespace hostnet {

bool ClockHoldClient::connectLoopback(int port, std::string* error) {
  disconnect();
  std::string why;
  // The qualified name reaches the free function; unqualified, the call would resolve to this
  // member.
  fd_ = hostnet::connectLoopback(port, &why);
  if (fd_ < 0) *error = "the clock hold: " + why;
  return fd_ >= 0;
}

void ClockHoldClient::attach(int fd) {
  disconnect();
  fd_ = fd;
}

void ClockHoldClient::disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // Bytes left from the old connection would otherwise be read as the first answer on the next
  // one.
  pending_.clear();
}

// Returns false so callers can return it directly. The connection is dropped because an answer
// arriving late would be taken for the reply to the next request.
bool ClockHoldClient::fail(const std::string& why, std::string* error) {
  *error = why;
  disconnect();
  return false;
}

bool ClockHoldClient::runUntil(uint64_t ms, uint64_t* nowMs, int timeoutMs, std::string* error) {
  if (fd_ < 0) {
    *error = "the clock hold is not connected";
    return false;
  }
  std::string why;
  if (!sendAll(fd_, std::to_string(ms) + "\n", &why)) {
    return fail("the clock hold is gone: " + why, error);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered bytes are searched before any wait, since one recv may bring a partial line or more
    // than one.
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      const std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      char* end = nullptr;
      *nowMs = std::strtoull(line.c_str(), &end, 10);
      // An empty line needs its own test: strtoull stops at its terminator, just as after a full
      // number. "15a" stops at the 'a' and is refused.
      if (line.empty() || *end != '\0') {
        return fail("the clock hold answered '" + line.substr(0, 40) + "', not a time", error);
      }
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll wait forever, so a spent deadline counts as a timeout
    // without calling it.
    const int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    // The retry recomputes the time left from the fixed deadline, so signals cannot extend the
    // wait.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      return fail("the clock did not reach " + std::to_string(ms) + " ms within " +
                      std::to_string(timeoutMs) + " ms",
                  error);
    }
    char buf[256];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("the clock hold closed", error);
    pending_.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace hostnet
