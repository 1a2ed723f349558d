#include "platform/host/clock.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "Arduino.h"

namespace host {
namespace {

struct ClockState {
  ClockMode mode = ClockMode::Real;
  std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
  uint64_t realBaseMs = 0;  // nowMs() at realStart
  uint64_t virtualMs = 0;
  uint32_t millisOffset = 0;
  int nextListener = 1;
  std::map<int, TimeListener> listeners;
  bool notifying = false;
};

ClockState& state() {
  static ClockState s;
  return s;
}

uint64_t realElapsed(const ClockState& s) {
  auto d = std::chrono::steady_clock::now() - s.realStart;
  return s.realBaseMs +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

void setClockMode(ClockMode mode) {
  ClockState& s = state();
  if (mode == s.mode) return;
  uint64_t now = nowMs();
  s.mode = mode;
  s.virtualMs = now;
  s.realStart = std::chrono::steady_clock::now();
  s.realBaseMs = now;
}

ClockMode clockMode() {
  return state().mode;
}

uint64_t nowMs() {
  const ClockState& s = state();
  return s.mode == ClockMode::Virtual ? s.virtualMs : realElapsed(s);
}

void setMillis(uint32_t value) {
  state().millisOffset = value - static_cast<uint32_t>(nowMs());
}

void advance(uint64_t ms) {
  ClockState& s = state();
  if (s.mode != ClockMode::Virtual || ms == 0) return;
  s.virtualMs += ms;
  notifyTimeListeners();
}

int addTimeListener(TimeListener listener) {
  ClockState& s = state();
  int id = s.nextListener++;
  s.listeners[id] = std::move(listener);
  return id;
}

void removeTimeListener(int id) {
  state().listeners.erase(id);
}

void notifyTimeListeners() {
  ClockState& s = state();
  if (s.notifying) return;  // a listener that moves the clock must not recurse
  s.notifying = true;
  uint64_t now = nowMs();
  auto copy = s.listeners;
  for (auto& kv : copy) kv.second(now);
  s.notifying = false;
}

}  // namespace host

uint32_t millis() {
  return static_cast<uint32_t>(host::nowMs()) + host::state().millisOffset;
}

uint32_t micros() {
  return millis() * 1000u;
}

void delay(uint32_t ms) {
  if (host::clockMode() == host::ClockMode::Virtual) {
    host::advance(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    host::notifyTimeListeners();
  }
}

void yield() {}
