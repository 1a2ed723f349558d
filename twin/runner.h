// Runs the firmware the way the controller does: setup once, then scan cycles, on a real or
// virtual clock, restarting it when the hardware watchdog runs out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/clock.h"
#include "twin/firmware.h"

namespace twin {

struct RunnerOptions {
  host::ClockMode clock = host::ClockMode::Real;
  // Virtual clock pacing: controller ms per wall ms; 0 runs as fast as possible.
  double speed = 0.0;
  // Controller time one scan cycle takes (virtual clock), and the longest idle wait between
  // scans (real clock).
  uint32_t scanMs = 10;
};

class Runner {
 public:
  Runner(Firmware& firmware, RunnerOptions options);

  // Power-up: runs setup().
  void start();
  // One scan cycle: loop(), then the clock moves (or waits), then the watchdog is checked.
  void scan();
  // Scans until the controller clock has moved by `ms` (or stop() was called).
  void runFor(uint64_t ms);
  // Scans until stop() is called.
  void runForever();
  void stop() { stopRequested_ = true; }
  bool stopRequested() const { return stopRequested_; }

  int restarts() const { return restarts_; }
  // Controller time of the last restart.
  uint64_t lastRestartMs() const { return lastRestartMs_; }
  // Called (on the runner's thread) after each controller restart, before setup() runs again.
  void onRestart(std::function<void()> hook) { restartHook_ = std::move(hook); }

 private:
  void restart();
  void pace(uint64_t controllerMs);

  Firmware& fw_;
  RunnerOptions opt_;
  std::atomic<bool> stopRequested_{false};
  int restarts_ = 0;
  uint64_t lastRestartMs_ = 0;
  std::function<void()> restartHook_;
  // Pacing of the virtual clock against wall time.
  double wallStartMs_ = -1.0;
  uint64_t controllerStartMs_ = 0;
};

}  // namespace twin
