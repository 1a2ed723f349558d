#include "twin/runner.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/host/platform.h"

namespace twin {
namespace {

double wallMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Runner::Runner(Firmware& firmware, RunnerOptions options) : fw_(firmware), opt_(options) {
  host::setClockMode(opt_.clock);
  if (opt_.scanMs == 0) opt_.scanMs = 1;
}

void Runner::start() {
  fw_.setup();
}

void Runner::scan() {
  fw_.loop();
  if (opt_.clock == host::ClockMode::Virtual) {
    host::advance(opt_.scanMs);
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
  double due = wallStartMs_ + static_cast<double>(controllerMs - controllerStartMs_) / opt_.speed;
  double ahead = due - wallMs();
  if (ahead > 0.5) host::waitForActivity(static_cast<int>(ahead));
}

void Runner::restart() {
  ++restarts_;
  lastRestartMs_ = host::nowMs();
  std::fprintf(stderr, "[twin] hardware watchdog expired at %llu ms: controller restarts\n",
               static_cast<unsigned long long>(host::nowMs()));
  host::resetController();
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
