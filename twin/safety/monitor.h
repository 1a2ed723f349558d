// Safety properties of the machine, checked after every scan cycle from the plant's side (true
// temperatures, pressures, heater power, carriage travel) and from the controller's outputs and
// process image. docs/safety.md states each property, the rule it comes from and its bound.
//
//   twin::safety::Monitor m([&fw]() { return fw.contract(); });
//   m.afterScan(host::nowMs(), runner.restarts());   // after every scan
//   if (m.violated()) std::fputs(m.report(m.violations()[0]).c_str(), stderr);
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "contract/firmware_contract.h"
#include "sim/plant/fluid.h"
#include "sim/plant/params.h"

namespace twin {
namespace safety {

struct Property {
  const char* name;
  const char* statement;  // one line
  const char* rule;       // the controller's rule it comes from
  const char* bound;      // the bound and its margin
};

// Every property, in the order reports list them.
const std::vector<Property>& properties();

struct Violation {
  std::string property;
  uint64_t timeMs = 0;  // controller time since start-up
  uint64_t scan = 0;    // scan cycles since start-up
  std::string values;   // what broke the bound, with the bound
  std::vector<std::string> lastInputs;
};

// A property's closest approach to its bound over a run, signed, in the property's own unit:
// positive is room to spare; a bound a value must stay below is broken at zero, one it must keep
// to ("within", "one scan") below zero.
struct Margin {
  std::string property;
  const char* unit = "";
  bool approached = false;  // false: the run never came where the property looks
  double value = 0;         // the lowest margin seen
  uint64_t timeMs = 0;      // controller time since start-up when it was seen
  // For a margin of an episode (a time to spare, scans in a row): when that episode began.
  bool hasFrom = false;
  uint64_t fromMs = 0;
  std::string where;  // what came closest (a station's element, an axis, ...)
};

// Figures of the bounds (docs/safety.md argues each).
struct Bounds {
  double watchdogLimitC = 120.0;  // highest overheat limit: heater limit 100 + 20
  double elementRateKPerS = 1.5;  // rated element power over heat capacity (300 W / 200 J/K)
  uint32_t samples = 5;           // readings in a temperature average
  uint32_t maxSensorPeriodMs = 5000;
  uint32_t heaterTestMs = 3000;  // a heater test holds the scan this long
  uint32_t scanMarginMs = 200;   // two scans
  uint32_t hotPlugMs = 1000;     // the expansion controller looks for new modules this often
  double elementMaxC = 175.0;
  double fluidMaxC = 125.0;
  double pressureMaxPu = 500.0;  // MAX_PRESSURE
  uint32_t mainHeaterMinOnMs = 5000;
  int32_t travelMarginSteps = 50;  // one 1 ms driver tick at the ceiling speed (50000 steps/s)
  uint32_t actuatorReverseMs = 300;
};

class Monitor {
 public:
  using ContractFn = std::function<const QeloFirmwareContract*()>;
  explicit Monitor(ContractFn contract, Bounds bounds = Bounds());
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Controller time of start-up: reports count from it.
  void setStart(uint64_t startMs) { startMs_ = startMs; }
  // An input given to the controller (a scenario event, a control action), for the reports.
  void noteInput(uint64_t nowMs, const std::string& text);
  // A byte the controller read from its serial port (lines are noted as inputs).
  void serialByte(uint64_t nowMs, uint8_t byte);
  // What the controller took from a network connection: each request is noted as an input (its
  // request line and body) once the connection has closed.
  void connectionAccepted(int connection);
  void connectionByte(int connection, uint8_t byte);
  void connectionStopped(uint64_t nowMs, int connection);

  // The controller's first start-up: every station must be in STOP.
  void started(uint64_t nowMs, int restarts) {
    restarts_ = restarts;
    restarted(nowMs);
  }
  // After every scan cycle, and after an action that may have restarted the controller.
  void afterScan(uint64_t nowMs, int restarts);
  void afterAction(uint64_t nowMs, int restarts);
  // Just before the controller restarts or loses power (its watchdog may fire at the end of a
  // scan): the settings the store took in that scan are taken with the values the controller
  // holds for them now, as the end of a scan takes them.
  void beforeRestart();

  bool violated() const { return !violations_.empty(); }
  // The first violation of each property, in the order found.
  const std::vector<Violation>& violations() const { return violations_; }
  // Violations found in all (every scan that broke a property counts once per property).
  uint64_t violationCount(const std::string& property) const;
  uint64_t scans() const { return scans_; }
  // Every property's closest approach so far, in the order of properties().
  const std::vector<Margin>& margins() const { return margins_; }
  // One line per property: "[safety] margin NAME VALUE UNIT at T s (WHERE)" or "... not
  // approached".
  std::string marginReport() const;
  std::string report(const Violation& v) const;

 private:
  struct Element;
  struct StationState;
  struct Scan;
  struct StationScan;
  // The properties after a scan, in the order below (the order in which violations are found).
  void check(uint64_t nowMs);
  void checkLatched(uint64_t nowMs, int32_t overheat, bool anyRelayClosed);
  void forgetPeriods(uint64_t nowMs);
  // The elements' and the fluid's temperatures, and the overheat latch.
  void checkTemperatures(const Scan& scan, int station);
  // Follows the drives the spray and drain pump actions left on the station's outputs.
  void followPumpActions(const Scan& scan, int station);
  StationScan stationAtEnd(const Scan& scan, int station);
  // The heaters off on an invalid fluid reading, and outside RUN (counted).
  void checkHeaters(const Scan& scan, const StationScan& v);
  // The pumps idle in plain stop (counted), and the pressure in the cutoff's reach.
  void checkPumps(const Scan& scan, const StationScan& v);
  // What a mode held since the scan before must leave off.
  void checkHeldMode(const Scan& scan, const StationScan& v);
  void checkMotion(uint64_t nowMs);
  void checkActuator(uint64_t nowMs);
  void restarted(uint64_t nowMs);
  // Follows the settings the store took since the last call, with the controller's values now.
  void takeStoreWrites(const QeloFirmwareContract* c);
  void fail(const char* property, uint64_t nowMs, const std::string& values);
  // A margin seen now: kept when it is the lowest of its property so far. `what` and `index`
  // name the part (e.g. "station", 2; index 0: no number).
  // `fromMs`: the start of the episode the margin measures (UINT64_MAX: none).
  void approach(int margin, double value, uint64_t nowMs, const char* what, int index,
                const char* detail = "", uint64_t fromMs = UINT64_MAX) {
    // Most scans come no closer than before: settled here, without a call.
    if (margin < 0) return;
    const Margin& m = margins_[static_cast<size_t>(margin)];
    if (m.approached && !(value < m.value)) return;
    closerApproach(margin, value, nowMs, what, index, detail, fromMs);
  }
  void closerApproach(int margin, double value, uint64_t nowMs, const char* what, int index,
                      const char* detail, uint64_t fromMs);
  int marginIndex(const char* property) const;
  // Reads the sensor period when due and notes a change in periods_.
  void followSensorPeriod(uint64_t nowMs);
  // The latest time by which the controller has latched an element above its limit since
  // `fromMs`: the sensor passes that fill its average, each due one period (the one in force
  // then) after the last, a heater test that holds the scan, and two scans.
  uint64_t latchDeadlineMs(uint64_t fromMs) const;
  void noteStoreWrite(const char* key, bool ok);
  static void storeWatcher(void* self, const char* key, bool ok);

  ContractFn contract_;
  Bounds b_;
  uint64_t startMs_ = 0;
  uint64_t scans_ = 0;
  int restarts_ = 0;
  uint64_t lastRestartMs_ = 0;
  std::deque<std::string> inputs_;
  std::string serialLine_;
  std::vector<std::pair<int, std::string>> requests_;  // open connections and what they sent
  // A command line the controller read: a spray or drain pump action is followed (below).
  void noteCommand(const std::string& line);
  // Per station and shared output (inlet, outlet): what the last sprayPump or drainPump action
  // read asked of it, until looked at, and the drives it left (the spray pump shares the inlet
  // pump's output, the drain pump the outlet pump's), which are that action's command while they
  // last.
  enum class PumpAction : uint8_t { None, On, Off };
  PumpAction pumpAction_[sim::kStations][2] = {};
  bool actionDrive_[sim::kStations][2] = {};
  sim::PwmDrive actionInlet_[sim::kStations] = {};
  sim::PwmDrive actionOutlet_[sim::kStations] = {};
  std::vector<Violation> violations_;
  std::vector<Margin> margins_;
  // What each margin's `where` was written from: a closer approach at the same place keeps it.
  struct Place {
    std::string what, detail;
    int index = 0;
  };
  std::vector<Place> places_;
  // Indices into margins_ of the properties that report one (-1: no such property).
  int mElement_, mFluid_, mLatch_, mLatched_, mInvalidFluid_, mAuxInvalidFluid_, mOutsideRun_,
      mIdle_, mPressure_, mPumpsOver_, mStartStop_, mSettings_, mTravel_, mLimitMove_, mActuator_;
  // Scans the relays stayed closed since OVERHEAT was latched.
  uint32_t latchedClosedScans_ = 0;
  uint64_t latchedSinceMs_ = 0;
  std::vector<std::pair<std::string, uint64_t>> counts_;
  std::vector<StationState> stations_;
  int32_t overheatBefore_ = 0;
  uint64_t lastAckMs_ = 0;
  // The sensor period as last read: read in the next scans while periodReadScans_ counts down
  // (set by an input, a store write or a restart), and at least every kPeriodReadEveryScans.
  static constexpr uint32_t kPeriodReadScans = 100;
  static constexpr uint64_t kPeriodReadEveryScans = 1000;
  uint32_t periodReadScans_ = kPeriodReadScans;
  uint64_t lastPeriodReadScan_ = 0;
  uint32_t periodMs_ = 100;
  // The sensor periods as read, each from the time it was first read, back to the one in force
  // when the earliest element now above its limit passed it.
  std::vector<std::pair<uint64_t, uint32_t>> periods_;
  static constexpr size_t kPeriodsKept = 256;
  // Settings the store took (key, the report's value as the scan ended), and those written
  // this scan (true when the last write of the key succeeded).
  std::vector<std::pair<std::string, std::string>> stored_;
  std::vector<std::pair<std::string, bool>> writtenThisScan_;
  bool erasedThisScan_ = false;
  std::vector<uint64_t> actuatorOutMs_;
  // Per stepper axis: since when its forward / reverse limit reads active (0: it does not).
  uint64_t limitActiveSinceMs_[8][2] = {};
  // Per stepper axis: the carriage went beyond a switch that did not read active (a broken
  // switch); not counted until it is back inside.
  bool pastBrokenSwitch_[8][2] = {};
  // Per stepper axis: what it showed at its last check, and whether that check left nothing to
  // follow (no move toward an active switch, no travel past a working one): the same state then
  // gives the same check, which is left out.
  struct AxisSeen {
    const void* tic = nullptr;
    double x = 0, v = 0;
    bool fwd = false, rev = false, quiet = false;
  };
  AxisSeen axisSeen_[8];
  // Per chain position: the controller holds a bound handle for the module (bound at its last
  // start, or bound since); a module that missed the start answering since when (0: absent).
  bool bound_[5] = {true, true, true, true, true};
  uint64_t answeringSinceMs_[5] = {};
  // Whether the controller can reach the module at `position` now, `present` on the bus (updates
  // the two above).
  bool reachable(int position, bool present, uint64_t nowMs);
};

}  // namespace safety
}  // namespace twin
