// Runs the firmware the way the controller does: setup once, then scan cycles, on a real or
// virtual clock, restarting it when the hardware watchdog runs out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/clock.h"
#include "twin/run/firmware.h"

namespace twin {

// How the real clock spaces scans: as soon as the last one is done when work waits (host), or
// each scan as long as its bus-timed estimate, as on the controller (controller).
enum class Pace { Host, Controller };

struct RunnerOptions {
  host::ClockMode clock = host::ClockMode::Real;
  Pace pace = Pace::Host;
  // Virtual clock pacing: controller ms per wall ms; 0 runs as fast as possible.
  double speed = 0.0;
  // Controller time one scan cycle takes (virtual clock), and the longest idle wait between
  // scans (real clock).
  uint32_t scanMs = 10;
  // Virtual clock: each scan lasts as long as its bus traffic would take on the controller plus
  // scanFixedUs, instead of scanMs.
  bool busTimedScans = false;
  uint32_t scanFixedUs = 1000;
};

// Wall time as the real-clock runner keeps it, in microseconds; tests give their own.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual uint64_t nowUs() = 0;
  virtual void sleepUntilUs(uint64_t us) = 0;
};

// Duration of the scan cycles run so far: their bus-timed estimate on the virtual clock and
// with --pace controller, the host's own time for each scan otherwise.
struct ScanStats {
  uint64_t scans = 0;
  uint64_t totalUs = 0;
  uint64_t maxUs = 0;
  double meanUs() const { return scans ? static_cast<double>(totalUs) / scans : 0.0; }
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

  // The controller restarts as on its watchdog: the machine keeps running.
  void resetController(const char* why);
  // Power off for offMs (virtual clock: that much controller time passes with the firmware not
  // running), then power on. The hooks de-energise and re-power the machine's devices.
  void powerCycle(uint64_t offMs);
  void onPowerOff(std::function<void()> hook) { powerOffHook_ = std::move(hook); }
  void onPowerOn(std::function<void()> hook) { powerOnHook_ = std::move(hook); }

  const ScanStats& scanStats() const { return scanStats_; }
  // Controller pace: the wall clock scans are spaced on (default: the system's steady clock).
  void setWallClock(WallClock* clock);
  // Virtual clock: scans do not move the clock past this time (0: no limit), so a run ends on
  // the exact time it was given.
  void setClockLimit(uint64_t ms) { clockLimitMs_ = ms; }

  int restarts() const { return restarts_; }
  // Controller time of the last restart.
  uint64_t lastRestartMs() const { return lastRestartMs_; }
  // Called (on the runner's thread) after each controller restart, before setup() runs again.
  void onRestart(std::function<void()> hook) { restartHook_ = std::move(hook); }
  // Called (on the runner's thread) just before each controller restart or power cut, while the
  // controller still holds what its last scan left.
  void onBeforeRestart(std::function<void()> hook) { beforeRestartHook_ = std::move(hook); }

 private:
  void restart();
  void reloadAndSetup();
  void pace(uint64_t controllerMs);
  uint64_t busTimeNs() const;
  uint64_t estimateUs(uint64_t busBeforeNs);
  void paceLikeController(uint64_t scanUs);

  Firmware& fw_;
  RunnerOptions opt_;
  std::atomic<bool> stopRequested_{false};
  int restarts_ = 0;
  uint64_t lastRestartMs_ = 0;
  std::function<void()> restartHook_;
  std::function<void()> beforeRestartHook_;
  std::function<void()> powerOffHook_;
  std::function<void()> powerOnHook_;
  void recordScanUs(uint64_t us);
  ScanStats scanStats_;
  uint64_t scanCarryUs_ = 0;
  uint64_t clockLimitMs_ = 0;  // scan time not yet given to the millisecond clock
  // Pacing of the virtual clock against wall time.
  double wallStartMs_ = -1.0;
  uint64_t controllerStartMs_ = 0;
  // Controller pace: the wall time the current scan ends at (0: not started).
  WallClock* wall_ = nullptr;
  uint64_t scanEndUs_ = 0;
};

}  // namespace twin
