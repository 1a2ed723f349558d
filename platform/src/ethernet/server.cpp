// Host side of the controller's EthernetServer: each listening port on a host address of its own.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "Ethernet.h"
#include "platform/host/network.h"
#include "platform/host/platform.h"
#include "platform/src/ethernet/net_state.h"

namespace {

// Linux completes handshakes beyond a full accept queue only half-way and then drops the
// client's request bytes, which a burst of clients would see as an unanswered request. A deep
// queue keeps every waiting connection whole until the endpoint takes it.
const int kBacklog = SOMAXCONN;

// A bound, listening, non-blocking socket for the endpoint, or -1 with a message.
int openListener(const host::HostEndpoint& ep, uint16_t* boundPort, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  const std::string port = std::to_string(ep.port);
  int rc =
      ::getaddrinfo(ep.address.empty() ? nullptr : ep.address.c_str(), port.c_str(), &hints, &res);
  if (rc != 0 || !res) {
    *error = std::string("cannot resolve ") + ep.address + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    ::freeaddrinfo(res);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    ::freeaddrinfo(res);
    return -1;
  }
  ::freeaddrinfo(res);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  *boundPort = ntohs(bound.sin_port);
  return fd;
}

// When the listeners are looked at next (see host::setAcceptInterval).
struct AcceptPace {
  uint32_t intervalUs = 0;
  int expected = 0;        // connections of this process not taken yet
  bool lookAgain = false;  // the last look found a connection: there may be more
  std::chrono::steady_clock::time_point lastLook;
};

AcceptPace& acceptPace() {
  static AcceptPace p;
  return p;
}

bool lookForConnection() {
  AcceptPace& p = acceptPace();
  if (p.intervalUs == 0 || p.expected > 0 || p.lookAgain) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - p.lastLook < std::chrono::microseconds(p.intervalUs)) return false;
  p.lastLook = now;
  return true;
}

}  // namespace

namespace host {

void setAcceptInterval(uint32_t wallUs) {
  acceptPace().intervalUs = wallUs;
}

void expectConnection() {
  ++acceptPace().expected;
}

bool probeHostEndpoint(const HostEndpoint& endpoint, uint16_t* boundPort, std::string* error) {
  const int fd = openListener(endpoint, boundPort, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace host

EthernetServer::~EthernetServer() {
  if (id_ < 0) return;
  host::net::Listener& l = host::net::listeners()[id_];
  if (l.fd >= 0) {
    host::removeWaitFd(l.fd);
    ::close(l.fd);
  }
  l = host::net::Listener();
  id_ = -1;
}

void EthernetServer::begin() {
  if (id_ >= 0) return;
  const host::HostEndpoint ep = host::hostEndpointFor(port_);
  uint16_t bound = 0;
  std::string error;
  const int fd = openListener(ep, &bound, &error);
  if (fd < 0) {
    // As on the controller, a server that cannot listen simply receives no connections.
    host::net::log("[twin] cannot serve controller port " + std::to_string(port_) + " on " +
                   ep.address + ":" + std::to_string(ep.port) + ": " + error);
    return;
  }
  auto& all = host::net::listeners();
  int id = -1;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].fd < 0 && all[i].openClients == 0) {
      id = static_cast<int>(i);
      break;
    }
  }
  if (id < 0) {
    all.emplace_back();
    id = static_cast<int>(all.size() - 1);
  }
  host::net::Listener& l = all[id];
  l.fd = fd;
  l.controllerPort = port_;
  l.hostPort = bound;
  l.openClients = 0;
  id_ = id;
  host::addWaitFd(fd);
  const std::string addr = host::controllerAddress();
  host::net::log("[twin] controller port " + std::to_string(port_) + " (controller address " +
                 (addr.empty() ? std::string("not configured") : addr) + ") is served on " +
                 ep.address + ":" + std::to_string(bound));
}

EthernetClient EthernetServer::available(uint8_t* status) {
  return accept(status);
}

EthernetClient EthernetServer::accept(uint8_t* status) {
  if (status) *status = 0;
  host::net::serviceClosing();
  if (id_ < 0) return EthernetClient();
  const int lfd = host::net::listeners()[id_].fd;
  if (lfd < 0 || !lookForConnection()) return EthernetClient();
  // A poll costs far less than an accept that finds nobody, for which the kernel has already
  // made a socket (paced and real-clock runs look on every scan).
  pollfd p{lfd, POLLIN, 0};
  const int fd =
      ::poll(&p, 1, 0) > 0 ? ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC) : -1;
  AcceptPace& pace = acceptPace();
  pace.lookAgain = fd >= 0;
  if (fd < 0) return EthernetClient();
  if (pace.expected > 0) --pace.expected;
  const int id = host::net::newConnection(fd, id_);
  if (host::NetworkTap* tap = host::net::tap()) tap->accepted(id, port_);
  if (status) *status = 1;
  return EthernetClient(id);
}
