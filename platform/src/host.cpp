/*
 * Lets the runner sleep until input may have arrived and tells it whether work may be left to do.
 * Sockets join and leave a shared wait list, which waitForActivity polls together with the serial
 * backend.
 */
#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/pins.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"
#include "platform/src/ethernet/net_state.h"

namespace host {

void resetWatchdog();

namespace {
// Never destroyed: sockets held by the firmware's static objects are closed after this file's
// statics would be gone.
std::vector<int>& waitFds() {
  static auto* fds = new std::vector<int>;
  return *fds;
}
}  // namespace

void addWaitFd(int fd) {
  if (fd >= 0 && std::find(waitFds().begin(), waitFds().end(), fd) == waitFds().end()) {
    waitFds().push_back(fd);
  }
}

void removeWaitFd(int fd) {
  auto& v = waitFds();
  v.erase(std::remove(v.begin(), v.end(), fd), v.end());
}

void waitForActivity(int timeoutMs) {
  std::vector<pollfd> fds;
  int serialFd = serialBackend()->pollFd();
  if (serialFd >= 0) fds.push_back({serialFd, POLLIN, 0});
  for (int fd : waitFds()) fds.push_back({fd, POLLIN, 0});
  // Bytes the backend already holds might not make its descriptor readable, so polling could sleep
  // past them.
  if (serialBackend()->available() > 0) return;
  ::poll(fds.data(), fds.size(), timeoutMs < 0 ? 0 : timeoutMs);
}

bool workPending() {
  // Asking consumes the change: a count that went from 3 to 5 reports true once, then false unless
  // input is waiting.
  static uint64_t seen = 0;
  const uint64_t now = net::activity();
  const bool moved = now != seen;
  seen = now;
  return moved || serialBackend()->available() > 0 || net::inputBuffered();
}

void resetController() {
  resetWatchdog();
  resetPins();
}

}  // namespace host
