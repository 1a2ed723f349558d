/*
 * Simulates the hardware watchdog on the host's clock. start() arms it and kick() renews the time,
 * but expiry only shows when watchdogExpired() is asked; nothing here restarts the firmware.
 */
#include "mbed.h"
#include "platform/host/clock.h"
#include "platform/host/platform.h"

namespace host {
namespace {

struct WatchdogState {
  bool running = false;
  uint32_t timeoutMs = 0;
  uint64_t lastKickMs = 0;
};

WatchdogState& wd() {
  static WatchdogState s;
  return s;
}

}  // namespace

bool watchdogRunning() {
  return wd().running;
}
bool watchdogExpired() {
  // The limit itself counts as expired: with a kick at 5000 and a timeout of 2000, this is true
  // from 7000 on.
  return wd().running && nowMs() - wd().lastKickMs >= wd().timeoutMs;
}
uint64_t watchdogLastKickMs() {
  return wd().lastKickMs;
}
void resetWatchdog() {
  wd() = WatchdogState();
}

}  // namespace host

namespace mbed {

Watchdog& Watchdog::get_instance() {
  static Watchdog instance;
  return instance;
}

bool Watchdog::start(uint32_t timeout_ms) {
  auto& s = host::wd();
  // A second start is refused, so the first timeout stays in force until resetWatchdog().
  if (s.running || timeout_ms == 0 || timeout_ms > get_max_timeout()) return false;
  s.running = true;
  s.timeoutMs = timeout_ms;
  s.lastKickMs = host::nowMs();
  return true;
}

// Once started the hardware watchdog runs until reset.
bool Watchdog::stop() {
  return false;
}

void Watchdog::kick() {
  if (host::wd().running) host::wd().lastKickMs = host::nowMs();
}

bool Watchdog::is_running() const {
  return host::wd().running;
}
uint32_t Watchdog::get_timeout() const {
  return host::wd().timeoutMs;
}

}  // namespace mbed
