// The scan loop: setup, scan cycles paced on the chosen clock, watchdog restarts, power cycles.
#include "twin/run/runner.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/host/i2c.h"
#include "platform/host/platform.h"
#include "twin/run/scan_time.h"

namespace twin {
namespace {

double wallMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class SteadyClock : public WallClock {
 public:
  uint64_t nowUs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void sleepUntilUs(uint64_t us) override {
    using namespace std::chrono;
    std::this_thread::sleep_until(steady_clock::time_point(microseconds(us)));
  }
};

WallClock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace

Runner::Runner(Firmware& firmware, RunnerOptions options) : fw_(firmware), opt_(options) {
  host::setClockMode(opt_.clock);
  if (opt_.scanMs == 0) opt_.scanMs = 1;
  if (opt_.scanFixedUs == 0) opt_.scanFixedUs = 1;  // every scan moves the clock on
  wall_ = &steadyClock();
}

void Runner::setWallClock(WallClock* clock) {
  wall_ = clock ? clock : &steadyClock();
  scanEndUs_ = 0;
}

void Runner::start() {
  fw_.setup();
}

uint64_t Runner::busTimeNs() const {
  return host::i2cTotalTraffic().busTimeNs + expansionBusTimeNs();
}

uint64_t Runner::estimateUs(uint64_t busBeforeNs) {
  const uint64_t bus = busTimeNs();
  const uint64_t us = (bus >= busBeforeNs ? (bus - busBeforeNs) / 1000 : 0) + opt_.scanFixedUs;
  recordScanUs(us);
  return us;
}

void Runner::recordScanUs(uint64_t us) {
  ++scanStats_.scans;
  scanStats_.totalUs += us;
  if (us > scanStats_.maxUs) scanStats_.maxUs = us;
}

void Runner::scan() {
  const bool virtualClock = opt_.clock == host::ClockMode::Virtual;
  const bool controllerPace = !virtualClock && opt_.pace == Pace::Controller;
  const bool timed = (opt_.busTimedScans && virtualClock) || controllerPace;
  const uint64_t busBefore = timed ? busTimeNs() : 0;
  const uint64_t loopStartUs = timed ? 0 : wall_->nowUs();
  fw_.loop();
  if (timed && virtualClock) {
    scanCarryUs_ += estimateUs(busBefore);
    const uint64_t ms = scanCarryUs_ / 1000;
    scanCarryUs_ -= ms * 1000;
    const uint64_t now = host::nowMs();
    host::advance(clockLimitMs_ && now + ms > clockLimitMs_
                      ? (clockLimitMs_ > now ? clockLimitMs_ - now : 0)
                      : ms);
    pace(host::nowMs());
  } else if (virtualClock) {
    const uint64_t now = host::nowMs();
    host::advance(clockLimitMs_ && now + opt_.scanMs > clockLimitMs_
                      ? (clockLimitMs_ > now ? clockLimitMs_ - now : 0)
                      : opt_.scanMs);
    pace(host::nowMs());
  } else if (controllerPace) {
    paceLikeController(estimateUs(busBefore));
    host::notifyTimeListeners();
  } else {
    // The real clock's scan time is the host's own time for the scan.
    recordScanUs(wall_->nowUs() - loopStartUs);
    // Scan again at once while work waits; otherwise idle until input arrives or the next scan
    // is due, so an idle twin uses little CPU.
    if (!host::workPending()) host::waitForActivity(static_cast<int>(opt_.scanMs));
    host::notifyTimeListeners();
  }
  if (host::watchdogExpired()) restart();
}

void Runner::paceLikeController(uint64_t scanUs) {
  const uint64_t now = wall_->nowUs();
  // Each scan ends its estimate after the last one ended, so the pace does not drift by the
  // host's wake-up delays; a scan the host ran late ends now, and no burst of short scans follows.
  const uint64_t due = (scanEndUs_ ? scanEndUs_ : now) + scanUs;
  scanEndUs_ = due > now ? due : now;
  if (due > now) wall_->sleepUntilUs(due);
}

void Runner::pace(uint64_t controllerMs) {
  if (opt_.speed <= 0.0) return;
  if (wallStartMs_ < 0.0) {
    wallStartMs_ = wallMs();
    controllerStartMs_ = controllerMs;
    return;
  }
  double due = wallStartMs_ + static_cast<double>(controllerMs - controllerStartMs_) / opt_.speed;
  double ahead = due - wallMs();
  if (ahead > 0.5) host::waitForActivity(static_cast<int>(ahead));
}

void Runner::restart() {
  resetController("hardware watchdog expired");
}

void Runner::resetController(const char* why) {
  if (beforeRestartHook_) beforeRestartHook_();
  ++restarts_;
  lastRestartMs_ = host::nowMs();
  std::fprintf(stderr, "[twin] %s at %llu ms: controller restarts\n", why,
               static_cast<unsigned long long>(host::nowMs()));
  host::resetController();
  reloadAndSetup();
}

void Runner::powerCycle(uint64_t offMs) {
  if (beforeRestartHook_) beforeRestartHook_();
  ++restarts_;
  std::fprintf(stderr, "[twin] power off at %llu ms for %llu ms\n",
               static_cast<unsigned long long>(host::nowMs()),
               static_cast<unsigned long long>(offMs));
  host::resetController();
  if (powerOffHook_) powerOffHook_();
  if (opt_.clock == host::ClockMode::Virtual) {
    host::advance(offMs);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(offMs));
    host::notifyTimeListeners();
  }
  // Power-up state again: a controller restart clears the pins the off time saw.
  host::resetController();
  lastRestartMs_ = host::nowMs();
  if (powerOnHook_) powerOnHook_();
  reloadAndSetup();
}

void Runner::reloadAndSetup() {
  if (!fw_.reload()) {
    std::fprintf(stderr, "[twin] firmware reload failed: %s\n", fw_.error().c_str());
    stop();
    return;
  }
  if (restartHook_) restartHook_();
  fw_.setup();
}

void Runner::runFor(uint64_t ms) {
  const uint64_t end = host::nowMs() + ms;
  while (!stopRequested_ && host::nowMs() < end) scan();
}

void Runner::runForever() {
  while (!stopRequested_) scan();
}

}  // namespace twin
