/*
 * Keeps sockets in a table of reusable slots, moves bytes between them and the firmware, and
 * closes them step by step. A slot is taken by newConnection, shared through retain and release,
 * and free again once nobody holds it and its socket is stopped. Stopped sockets move to a second
 * list that advances only when serviceClosing is called, so it has to be called repeatedly.
 * Traffic also bumps a counter from which the runner can tell that something happened.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/host/platform.h"
#include "platform/src/ethernet/net_state.h"

namespace host {
namespace net {
namespace {

const size_t kRxBufferMax = 4096;
const int kCloseGraceMs = 2000;
const int kWriteWaitMs = 5000;

struct Closing {
  int fd;
  std::chrono::steady_clock::time_point deadline;
};

std::vector<Closing>& closing() {
  static auto* v = new std::vector<Closing>;
  return *v;
}

void listenerClientGone(int listener) {
  if (listener < 0 || listener >= static_cast<int>(listeners().size())) return;
  Listener& l = listeners()[listener];
  // When the last open client is gone, the listening socket returns to the wait list, from which
  // newConnection had taken it.
  if (l.openClients > 0 && --l.openClients == 0 && l.fd >= 0) addWaitFd(l.fd);
}

}  // namespace

std::deque<Connection>& connections() {
  static auto* v = new std::deque<Connection>;
  return *v;
}

std::deque<Listener>& listeners() {
  static auto* v = new std::deque<Listener>;
  return *v;
}

int newConnection(int fd, int listener) {
  auto& all = connections();
  int id = -1;
  for (size_t i = 0; i < all.size(); ++i) {
    // A stopped slot that still has holders is not reused: their id would suddenly name somebody
    // else's connection.
    if (all[i].refs == 0 && all[i].fd < 0) {
      id = static_cast<int>(i);
      break;
    }
  }
  if (id < 0) {
    all.emplace_back();
    id = static_cast<int>(all.size() - 1);
  }
  Connection& c = all[id];
  c = Connection();
  c.fd = fd;
  c.refs = 1;
  c.listener = listener;
  addWaitFd(fd);
  noteActivity();
  if (listener >= 0) {
    Listener& l = listeners()[listener];
    // One client at a time is served: the listener need not wake the runner meanwhile.
    if (l.openClients++ == 0 && l.fd >= 0) removeWaitFd(l.fd);
  }
  return id;
}

Connection* connection(int id) {
  if (id < 0 || id >= static_cast<int>(connections().size())) return nullptr;
  return &connections()[id];
}

void retain(int id) {
  if (Connection* c = connection(id)) ++c->refs;
}

void release(int id) {
  Connection* c = connection(id);
  if (!c || c->refs <= 0) return;
  // The last holder gone without stop(): close it rather than leak the socket.
  if (--c->refs == 0 && c->fd >= 0) stopConnection(id);
}

void fill(Connection& c) {
  if (c.fd < 0 || c.peerClosed) return;
  uint8_t tmp[1024];
  while (c.rx.size() < kRxBufferMax) {
    // Input beyond 4096 bytes stays in the kernel: with 3584 buffered, the next receive asks for
    // at most 512.
    size_t room = kRxBufferMax - c.rx.size();
    ssize_t n = ::recv(c.fd, tmp, room < sizeof tmp ? room : sizeof tmp, 0);
    if (n > 0) {
      c.rx.insert(c.rx.end(), tmp, tmp + n);
      noteActivity();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    // End of stream or a failed connection: nothing more will arrive.
    c.peerClosed = true;
    // At end of stream a socket polls as readable for good, so leaving it on the list would end
    // every wait at once.
    removeWaitFd(c.fd);
    return;
  }
}

size_t writeAll(Connection& c, const uint8_t* data, size_t size) {
  size_t done = 0;
  // One deadline covers the whole call and progress does not extend it, so a slow reader can leave
  // a short count.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteWaitMs);
  while (c.fd >= 0 && done < size) {
    ssize_t n = ::send(c.fd, data + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      noteActivity();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) break;
      pollfd p{c.fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
      continue;
    }
    // The peer is gone.
    c.peerClosed = true;
    c.rx.clear();
    removeWaitFd(c.fd);
    break;
  }
  return done;
}

void stopConnection(int id) {
  Connection* c = connection(id);
  if (!c || c->fd < 0) return;
  // The tap must hear before peerClosed is forced to true below, or it could not tell whether the
  // peer had closed first.
  if (NetworkTap* t = tap()) t->stopped(id, c->peerClosed);
  const int fd = c->fd;
  removeWaitFd(fd);
  // From here on a second stop finds no socket and returns, so the descriptor is queued for
  // closing once.
  c->fd = -1;
  c->rx.clear();
  c->peerClosed = true;
  listenerClientGone(c->listener);
  c->listener = -1;
  noteActivity();
  ::shutdown(fd, SHUT_WR);
  closing().push_back(
      {fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseGraceMs)});
  serviceClosing();
}

bool inputBuffered() {
  for (const Connection& c : connections()) {
    if (c.fd >= 0 && !c.rx.empty()) return true;
  }
  return false;
}

namespace {
uint64_t activityCount = 0;
}  // namespace

uint64_t activity() {
  return activityCount;
}

void noteActivity() {
  ++activityCount;
}

void serviceClosing() {
  auto& v = closing();
  const auto now = std::chrono::steady_clock::now();
  for (size_t i = 0; i < v.size();) {
    uint8_t tmp[512];
    bool done = now >= v[i].deadline;
    while (!done) {
      ssize_t n = ::recv(v[i].fd, tmp, sizeof tmp, 0);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      done = true;
    }
    if (done) {
      ::close(v[i].fd);
      // The last entry fills the gap, so i stays put and that entry is examined next.
      v[i] = v.back();
      v.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace net
}  // namespace host
