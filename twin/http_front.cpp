// Relays the control endpoint's connections to the HTTP library, hiding a client's half-close.
#include "twin/http_front.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostnet/loopback_http.h"

namespace twin {
namespace {

// The relay's writes and its connection to the library go through the shared loopback client.
bool sendAll(int fd, const char* p, size_t n) {
  std::string why;
  return hostnet::sendAll(fd, p, n, &why);
}

int connectLoopback(int port) {
  std::string why;
  return hostnet::connectLoopback(port, &why);
}

}  // namespace

// Starts listening and launches the acceptor thread. An instance that is already open is closed
// first, so its old threads end before the members they read are replaced.
bool HttpFront::open(const in_addr& addr, int port, int backPort, std::string* error) {
  close();
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    *error = std::strerror(errno);
    return false;
  }
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(listenFd_, 8) != 0) {
    *error = std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // Port 0 lets the kernel choose, so the bound port is read back: port_ then holds the real
  // number, not 0.
  socklen_t len = sizeof sa;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  backPort_ = backPort;
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  acceptor_ = std::thread([this]() { acceptLoop(); });
  return true;
}

// The order matters: wake the threads, join the acceptor so that no new relay starts, wait for the
// running relays, then close the descriptors. Relay threads are detached and use this object and
// stopFd_, so only the count holds close() back until they are done. When not open it returns at
// once.
void HttpFront::close() {
  if (listenFd_ < 0) return;
  const uint64_t one = 1;
  if (write(stopFd_, &one, sizeof one) < 0) {
    // An eventfd counter this low cannot overflow.
  }
  acceptor_.join();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this]() { return relays_ == 0; });
  }
  ::close(listenFd_);
  ::close(stopFd_);
  listenFd_ = stopFd_ = -1;
}

void HttpFront::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // Nobody reads the event, so it stays raised: the single write in close() ends this loop and
    // each relay.
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted here, not in the new thread, so close() cannot see zero while a relay is about to
      // start.
      ++relays_;
    }
    std::thread([this, client]() { relay(client); }).detach();
  }
}

void HttpFront::relay(int client) {
  const int back = connectLoopback(backPort_);
  bool clientSending = true;
  size_t received = 0;
  char buf[16384];
  while (back >= 0) {
    // poll skips negative descriptors. Without the -1, a client that has finished sending would
    // stay readable and make this loop spin.
    pollfd fds[3] = {
        {back, POLLIN, 0}, {clientSending ? client : -1, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) break;
    if (fds[0].revents) {
      const ssize_t n = recv(back, buf, sizeof buf, 0);
      // The library closes once it has answered: the exchange is over.
      if (n <= 0 || !sendAll(client, buf, static_cast<size_t>(n))) break;
    }
    if (fds[1].revents) {
      const ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        clientSending = false;  // kept from the library, which would drop the answer
      } else if ((received += static_cast<size_t>(n)) > maxBytes_) {
        // The limit covers the whole connection; the chunk that crosses it is not forwarded.
        sendAll(client, tooLarge_.data(), tooLarge_.size());
        break;
      } else if (!sendAll(back, buf, static_cast<size_t>(n))) {
        break;
      }
    }
  }
  if (back >= 0) ::close(back);
  ::close(client);
  std::lock_guard<std::mutex> lock(mutex_);
  if (--relays_ == 0) idle_.notify_all();
}

}  // namespace twin
