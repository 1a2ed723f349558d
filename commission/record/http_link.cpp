// The controller's HTTP endpoint as the recorder's link: one POST /json per command line, on a
// connection of its own (the controller serves one request per connection), every wait bounded.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "commission/record/link.h"
#include "commission/record/serial_link.h"
#include "hostnet/loopback_http.h"

namespace record {
namespace {

// Whether `reply` is an object holding exactly `keys`.
bool holdsExactly(const nlohmann::json& reply, const std::vector<std::string>& keys) {
  // Equal sizes and every wanted key present mean the same set, as long as `keys` holds no key
  // twice. A body that failed to parse is not an object and ends here too.
  if (!reply.is_object() || reply.size() != keys.size()) return false;
  for (const std::string& k : keys) {
    if (!reply.contains(k)) return false;
  }
  return true;
}

// Keeps only the address between calls. A controller that is away makes one Exchange fail, and the
// next send starts over with a new connection.
class HttpLink : public Link {
 public:
  HttpLink(std::string host, int port) : host_(std::move(host)), port_(port) {}
  std::string name() const override {
    return "http://" + host_ + (port_ == 80 ? "" : ":" + std::to_string(port_));
  }

  Exchange send(const std::string& line, const Want& want, int timeoutMs) override {
    Exchange x;
    const auto start = std::chrono::steady_clock::now();
    const int fd = connectTcp(host_, port_, timeoutMs, &x.error);
    if (fd < 0) return x;
    if (!hostnet::sendAll(fd, hostnet::httpRequestBytes("POST", "/json", line), &x.error)) {
      close(fd);
      return x;
    }
    // Set before the reply is read and left set by each failure below, so the caller can tell a
    // line that may have been taken from one that never went out whole.
    x.sent = true;
    hostnet::HttpReadOptions o;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // The reply gets what connecting and sending left over: with a timeout of 1000 ms and 300 ms
    // spent, 700 ms remain. The floor of 1 keeps the wait positive when the time is used up.
    o.timeoutMs = std::max(1, timeoutMs - static_cast<int>(spent));
    o.maxBytes = 1u << 20;
    o.untilClose = false;
    const hostnet::HttpReply r = hostnet::readHttpReply(fd, o);
    close(fd);
    if (r.status == 0) {
      x.error = r.raw.empty() ? "no reply (timeout " + std::to_string(timeoutMs) + " ms)"
                              : "reply cut short: " + r.error;
      return x;
    }
    if (r.status != 200) {
      x.error = "HTTP " + std::to_string(r.status) + " " + r.body;
      return x;
    }
    // Parses without exceptions: text that is not JSON gives a discarded value. That fails only a
    // Report, through holdsExactly; for the other kinds a 200 without HTTP_ERROR is enough.
    const nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
    if (j.is_object() && j.contains("HTTP_ERROR")) {
      x.error = "the controller's endpoint answered " + r.body;
      return x;
    }
    if (want.kind == Want::Kind::Report && !holdsExactly(j, want.keys)) {
      x.error = "an unexpected reply: " + r.body.substr(0, 200);
      return x;
    }
    x.ok = true;
    x.reply = r.body;
    return x;
  }

 private:
  std::string host_;
  int port_;
};

}  // namespace

// On success the caller owns the descriptor and has to close it; the failing paths close it here.
// Only the first address found is tried, and only IPv4 is asked for, to match the socket's family.
int connectTcp(const std::string& host, int port, int timeoutMs, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int g = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (g != 0 || found == nullptr) {
    *error = "cannot resolve " + host + ": " + gai_strerror(g);
    return -1;
  }
  // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below, not the
  // system's own connect timeout, limits the wait.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    freeaddrinfo(found);
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int r = connect(fd, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  const std::string where = host + ":" + std::to_string(port);
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    do {
      r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      close(fd);
      *error = "connect to " + where + ": no answer (timeout " + std::to_string(timeoutMs) + " ms)";
      return -1;
    }
    // poll reports the socket ready when the attempt has finished, whether it succeeded or was
    // refused; SO_ERROR tells which.
    int so = 0;
    socklen_t len = sizeof so;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
    if (so != 0) {
      close(fd);
      *error = "connect to " + where + ": " + std::strerror(so);
      return -1;
    }
  } else if (r != 0) {
    // Saved first because close may overwrite errno before the message is made.
    const int why = errno;
    close(fd);
    *error = "connect to " + where + ": " + std::strerror(why);
    return -1;
  }
  // Back to blocking mode, which was given up only for the connect.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  // A command line is a small write, which Nagle's algorithm could hold back until earlier data is
  // acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::unique_ptr<Link> openLink(const std::string& controller, std::string* error) {
  if (controller.compare(0, 7, "serial:") == 0) {
    if (controller.size() == 7) {
      *error = "--controller serial:DEVICE needs the device, e.g. serial:/dev/ttyACM0";
      return nullptr;
    }
    return makeSerialLink(controller.substr(7));
  }
  if (controller.compare(0, 7, "http://") != 0) {
    *error = "--controller takes http://HOST[:PORT] or serial:DEVICE, not '" + controller + "'";
    return nullptr;
  }
  std::string rest = controller.substr(7);
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    const std::string path = rest.substr(slash);
    if (path != "/" && path != "/json") {
      *error = "--controller: the controller's endpoint is /json, not " + path;
      return nullptr;
    }
    rest = rest.substr(0, slash);
  }
  int port = 80;
  const size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    const std::string p = rest.substr(colon + 1);
    char* end = nullptr;
    const long v = std::strtol(p.c_str(), &end, 10);
    // The test on *end refuses text such as "80x", where strtol stops early. A number too large
    // for long comes back as LONG_MAX or LONG_MIN and fails the range.
    if (p.empty() || *end != '\0' || v < 1 || v > 65535) {
      *error = "--controller: '" + p + "' is not a port (1 to 65535)";
      return nullptr;
    }
    port = static_cast<int>(v);
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) {
    *error = "--controller: http:// needs a host, e.g. http://192.168.1.152";
    return nullptr;
  }
  return std::unique_ptr<Link>(new HttpLink(rest, port));
}

}  // namespace record
