// Simulated real-time clock. It starts at the host's time (or where the twin sets it), then
// follows the controller clock (so it runs fast on a fast virtual clock); set_time moves it and
// never the host's clock.
#include <cstdlib>
#include <ctime>

#include "mbed.h"
#include "platform/host/clock.h"
#include "platform/host/platform.h"

namespace host {
namespace {

struct RtcState {
  int64_t epochMsAtBase;
  uint64_t baseMs;
  RtcState() {
    // The controller keeps no time zone: local time is UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Whole seconds, so the clock's second ticks at fixed points of the controller clock.
    epochMsAtBase = static_cast<int64_t>(ts.tv_sec) * 1000;
    baseMs = nowMs();
  }
};

RtcState& rtc() {
  static RtcState s;
  return s;
}

}  // namespace

int64_t rtcNowSeconds() {
  RtcState& s = rtc();
  int64_t ms = s.epochMsAtBase + static_cast<int64_t>(nowMs() - s.baseMs);
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void setRtcStart(int64_t epochSeconds) {
  RtcState& s = rtc();
  s.epochMsAtBase = epochSeconds * 1000;
  s.baseMs = nowMs();
}

}  // namespace host

void set_time(time_t t) {
  host::RtcState& s = host::rtc();
  s.epochMsAtBase = static_cast<int64_t>(t) * 1000;
  s.baseMs = host::nowMs();
}

// The controller's time() reads its real-time clock; this definition takes the place of the
// C library's for the whole process.
extern "C" time_t time(time_t* out) noexcept {
  time_t t = static_cast<time_t>(host::rtcNowSeconds());
  if (out) *out = t;
  return t;
}
