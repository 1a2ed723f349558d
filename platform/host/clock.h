// Host control of the controller's clock: real or virtual, with listeners that follow it.
#pragma once

#include <cstdint>
#include <functional>

namespace host {

enum class ClockMode { Real, Virtual };

void setClockMode(ClockMode mode);
ClockMode clockMode();

// Controller time in ms since the process started, 64 bits wide (never wraps).
uint64_t nowMs();
// millis() reads (offset + nowMs()) truncated to 32 bits; this sets what millis() reads now.
void setMillis(uint32_t value);

// Virtual clock only: moves time forward and notifies the listeners.
void advance(uint64_t ms);

// Listeners are told the new time whenever the clock is moved (advance, delay, runner scans):
// the simulated machine steps its physics from them.
using TimeListener = std::function<void(uint64_t nowMs)>;
int addTimeListener(TimeListener listener);
void removeTimeListener(int id);
void notifyTimeListeners();

}  // namespace host
