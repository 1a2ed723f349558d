/*
 * Drives one Firmware object through setup and repeated scans, and moves the host clock on after
 * each loop() call. A scan calls loop(), then advances virtual time or waits in real time, and
 * last checks the watchdog. If that has expired, the host's controller state is reset, the
 * firmware reloaded and setup() run again; a power cycle ends in the same reload after its off
 * time. Call start() first, since neither runFor() nor runForever() runs the initial setup().
 */
#include "twin/runner.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/host/i2c.h"
#include "platform/host/platform.h"
#include "twin/scan_time.h"

namespace twin {
namespace {

double wallMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Runner::Runner(Firmware& firmware, RunnerOptions options) : fw_(firmware), opt_(options) {
  host::setClockMode(opt_.clock);
  // With a step of zero the virtual clock would stand still and runFor() would never reach its end
  // time.
  if (opt_.scanMs == 0) opt_.scanMs = 1;
  if (opt_.scanFixedUs == 0) opt_.scanFixedUs = 1;  // every scan moves the clock on
}

void Runner::start() {
  fw_.setup();
}

uint64_t Runner::busTimeNs() const {
  return host::i2cTotalTraffic().busTimeNs + expansionBusTimeNs();
}

void Runner::scan() {
  const bool timed = opt_.busTimedScans && opt_.clock == host::ClockMode::Virtual;
  const uint64_t busBefore = timed ? busTimeNs() : 0;
  fw_.loop();
  if (timed) {
    const uint64_t bus = busTimeNs();
    // For example, 2,345,678 ns of bus traffic and a fixed 200 us give 2345 + 200 = 2545 us. A
    // total lower than before counts as no traffic, so the unsigned subtraction cannot wrap.
    const uint64_t us = (bus >= busBefore ? (bus - busBefore) / 1000 : 0) + opt_.scanFixedUs;
    ++scanStats_.scans;
    scanStats_.totalUs += us;
    if (us > scanStats_.maxUs) scanStats_.maxUs = us;
    scanCarryUs_ += us;
    const uint64_t ms = scanCarryUs_ / 1000;
    // The clock moves in whole milliseconds, so the rest is carried over: 2545 us advances 2 ms
    // and leaves 545 us for the next scan.
    scanCarryUs_ -= ms * 1000;
    const uint64_t now = host::nowMs();
    // A nonzero limit cuts the last step short: at 995 ms with a limit of 1000, a 10 ms step
    // becomes 5.
    host::advance(clockLimitMs_ && now + ms > clockLimitMs_
                      ? (clockLimitMs_ > now ? clockLimitMs_ - now : 0)
                      : ms);
    pace(host::nowMs());
  } else if (opt_.clock == host::ClockMode::Virtual) {
    const uint64_t now = host::nowMs();
    host::advance(clockLimitMs_ && now + opt_.scanMs > clockLimitMs_
                      ? (clockLimitMs_ > now ? clockLimitMs_ - now : 0)
                      : opt_.scanMs);
    pace(host::nowMs());
  } else {
    // Idle until the next scan is due or input arrives, so an idle twin uses little CPU.
    host::waitForActivity(static_cast<int>(opt_.scanMs));
    host::notifyTimeListeners();
  }
  if (host::watchdogExpired()) restart();
}

void Runner::pace(uint64_t controllerMs) {
  if (opt_.speed <= 0.0) return;
  if (wallStartMs_ < 0.0) {
    wallStartMs_ = wallMs();
    controllerStartMs_ = controllerMs;
    return;
  }
  // Measured from the first paced scan, so waiting errors do not add up: at speed 2, 1000
  // controller ms are due after 500 wall ms.
  double due = wallStartMs_ + static_cast<double>(controllerMs - controllerStartMs_) / opt_.speed;
  double ahead = due - wallMs();
  if (ahead > 0.5) host::waitForActivity(static_cast<int>(ahead));
}

void Runner::restart() {
  resetController("hardware watchdog expired");
}

void Runner::resetController(const char* why) {
  ++restarts_;
  lastRestartMs_ = host::nowMs();
  std::fprintf(stderr, "[twin] %s at %llu ms: controller restarts\n", why,
               static_cast<unsigned long long>(host::nowMs()));
  host::resetController();
  reloadAndSetup();
}

void Runner::powerCycle(uint64_t offMs) {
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
    // Without a loaded firmware neither the restart hook nor setup() may run, so the run loops are
    // told to end.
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
