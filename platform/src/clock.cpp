#include "platform/host/clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Arduino.h"

namespace host {
namespace {

// What millis() reads, dozens of times a scan: constant-initialised, so no guard is checked.
struct ClockReading {
  ClockMode mode = ClockMode::Real;
  uint64_t virtualMs = 0;
  uint32_t millisOffset = 0;
};
ClockReading reading;

struct ClockState {
  std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
  uint64_t realBaseMs = 0;  // nowMs() at realStart
  int nextListener = 1;
  // In the order they were added; id 0 marks one removed while the listeners were being told.
  std::vector<std::pair<int, TimeListener>> listeners;
  // Added while the listeners were being told: they hear from the next move on.
  std::vector<std::pair<int, TimeListener>> added;
  bool notifying = false;
  bool removedWhileNotifying = false;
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
  if (mode == reading.mode) return;
  uint64_t now = nowMs();
  reading.mode = mode;
  reading.virtualMs = now;
  s.realStart = std::chrono::steady_clock::now();
  s.realBaseMs = now;
}

ClockMode clockMode() {
  return reading.mode;
}

uint64_t nowMs() {
  return reading.mode == ClockMode::Virtual ? reading.virtualMs : realElapsed(state());
}

void setMillis(uint32_t value) {
  reading.millisOffset = value - static_cast<uint32_t>(nowMs());
}

void advance(uint64_t ms) {
  if (reading.mode != ClockMode::Virtual || ms == 0) return;
  reading.virtualMs += ms;
  notifyTimeListeners();
}

int addTimeListener(TimeListener listener) {
  ClockState& s = state();
  int id = s.nextListener++;
  (s.notifying ? s.added : s.listeners).emplace_back(id, std::move(listener));
  return id;
}

void removeTimeListener(int id) {
  ClockState& s = state();
  for (auto* list : {&s.listeners, &s.added}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (it->first != id) continue;
      if (s.notifying && list == &s.listeners) {
        // The one being told may be this very listener: it goes once the round is over.
        it->first = 0;
        s.removedWhileNotifying = true;
      } else {
        list->erase(it);
      }
      return;
    }
  }
}

void notifyTimeListeners() {
  ClockState& s = state();
  if (s.notifying) return;  // a listener that moves the clock must not recurse
  s.notifying = true;
  uint64_t now = nowMs();
  // Told in place, not from a copy: the list is neither grown nor shrunk during the round.
  for (auto& l : s.listeners) {
    if (l.first != 0) l.second(now);
  }
  s.notifying = false;
  if (s.removedWhileNotifying) {
    s.removedWhileNotifying = false;
    s.listeners.erase(std::remove_if(s.listeners.begin(), s.listeners.end(),
                                     [](const auto& l) { return l.first == 0; }),
                      s.listeners.end());
  }
  if (!s.added.empty()) {
    for (auto& l : s.added) s.listeners.push_back(std::move(l));
    s.added.clear();
  }
}

}  // namespace host

uint32_t millis() {
  return static_cast<uint32_t>(host::nowMs()) + host::reading.millisOffset;
}

uint32_t micros() {
  return millis() * 1000u;
}

void delay(unsigned long ms) {
  if (host::clockMode() == host::ClockMode::Virtual) {
    host::advance(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    host::notifyTimeListeners();
  }
}

void yield() {}
