// Scenario HTTP commands: a loopback client of the controller's endpoint, driven between scans.
#include "twin/http_command.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "hostnet/loopback_http.h"
#include "platform/host/network.h"

namespace twin {
namespace {

const int kDeliveryWaitMs = 2000;

}  // namespace

HttpCommands::~HttpCommands() {
  for (Exchange& e : open_) ::close(e.fd);
}

std::string httpCommandRequest(const std::string& command) {
  return hostnet::httpRequestBytes("POST", "/json", command);
}

bool HttpCommands::send(int port, const std::string& command, const std::string& label,
                        std::string* error) {
  return sendRequest(port, httpCommandRequest(command), false, label, error);
}

bool HttpCommands::sendRequest(int port, const std::string& request, bool close,
                               const std::string& label, std::string* error) {
  if (port <= 0) {
    *error = "the controller's HTTP port is not served";
    return false;
  }
  // Connected and written with the shared loopback client; the reply is read here, between
  // scans, without blocking.
  std::string why;
  const int fd = hostnet::connectLoopback(port, &why);
  if (fd < 0) {
    *error = "cannot connect to the controller's HTTP port: " + why;
    return false;
  }
  if (!hostnet::sendAll(fd, request, &why)) {
    *error = "cannot send to the controller's HTTP port: " + why;
    ::close(fd);
    return false;
  }
  // The controller's side has every byte once none is left unacknowledged: only then is the
  // scan cycle that takes the request the same on every run.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryWaitMs);
  int unacked = 0;
  while (ioctl(fd, SIOCOUTQ, &unacked) == 0 && unacked > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (close) shutdown(fd, SHUT_WR);
  // Taken on the next scan, also when the twin looks for connections only now and then.
  host::expectConnection();
  open_.push_back({fd, label, std::string()});
  return true;
}

void HttpCommands::poll() {
  for (size_t i = 0; i < open_.size();) {
    Exchange& e = open_[i];
    char buf[4096];
    bool done = false;
    while (true) {
      const ssize_t n = recv(e.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        e.reply.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      done = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    if (!done) {
      ++i;
      continue;
    }
    const size_t body = e.reply.find("\r\n\r\n");
    const std::string status = e.reply.substr(0, e.reply.find("\r\n"));
    std::fprintf(stderr, "[twin] http reply to %s: %s %s\n", e.label.c_str(), status.c_str(),
                 body == std::string::npos ? "(no body)" : e.reply.substr(body + 4).c_str());
    ::close(e.fd);
    open_.erase(open_.begin() + static_cast<long>(i));
  }
}

}  // namespace twin
