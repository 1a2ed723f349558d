// The clock hold's loopback socket: non-blocking, served between scans.
#include "twin/run/clock_hold.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/platform.h"

namespace twin {
namespace {

// Without a driver, the listening socket is looked at every this many scans only.
const unsigned kAcceptEvery = 64;
// A line longer than this is no time: the driver is dropped.
const size_t kMaxLine = 32;

}  // namespace

bool ClockHold::open(int port, std::string* error) {
  close();
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 1) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close();
    return false;
  }
  port_ = ntohs(addr.sin_port);
  return true;
}

void ClockHold::close() {
  drop();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  port_ = 0;
}

void ClockHold::drop() {
  if (clientFd_ >= 0) {
    host::removeWaitFd(clientFd_);
    ::close(clientFd_);
  }
  clientFd_ = -1;
  partial_.clear();
  targets_.clear();
  answered_ = false;
}

void ClockHold::accept() {
  if (listenFd_ < 0 || ++idlePolls_ % kAcceptEvery != 1) return;
  clientFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (clientFd_ < 0) return;
  int one = 1;
  setsockopt(clientFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  host::addWaitFd(clientFd_);
  read();  // a driver that wrote its first time with the connect holds the clock at once
}

void ClockHold::read() {
  char buf[512];
  for (;;) {
    const ssize_t n = recv(clientFd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return drop();  // gone: the clock runs free again
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        partial_ += buf[i];
        if (partial_.size() > kMaxLine) return drop();
        continue;
      }
      char* end = nullptr;
      const unsigned long long t = std::strtoull(partial_.c_str(), &end, 10);
      const bool whole = !partial_.empty() && end && *end == '\0' && partial_[0] != '-';
      partial_.clear();
      if (!whole) {
        std::fprintf(stderr, "[twin] clock hold: a line is not a time in ms; driver dropped\n");
        return drop();
      }
      targets_.push_back(t);
    }
  }
}

void ClockHold::poll(uint64_t nowMs) {
  if (clientFd_ < 0) return accept();
  // A driver's first time may arrive after its connection was taken: look until one has.
  if (!held()) read();
  if (clientFd_ < 0 || !standing(nowMs)) return;  // gone, or on the way to the hold
  if (!answered_) {
    const std::string line = std::to_string(nowMs) + "\n";
    if (send(clientFd_, line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
      return drop();
    }
    answered_ = true;
  }
  read();
  // The next time queued becomes the hold once this one is answered.
  if (answered_ && targets_.size() > 1) {
    targets_.pop_front();
    answered_ = false;
  }
}

}  // namespace twin
