// The safety properties, checked after every scan against the plant and the controller's outputs.
#include "twin/safety/monitor.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/station_mode_table.h"
#include "platform/host/platform.h"
#include "sim/machine/machine.h"

namespace twin {
namespace safety {

const std::vector<Property>& properties() {
  static const std::vector<Property> list = {
      {"element-temperature",
       "every heater element stays below 175 C, unless its SSR is welded while its own reading is "
       "blind",
       "overheat watchdog: an element reading above MAX_HEATER_TEMP_C + 20 (at most 120 C) "
       "latches OVERHEAT and opens the heater relays",
       "120 C + 1.5 K/s x 33.2 s (5000 ms sensor period x 6, a 3 s heater test, two scans) = "
       "170 C, plus the aux sensor's half count (1 C) and rounding: 175 C"},
      {"fluid-temperature",
       "the fluid stays below 125 C, unless two of its station's temperature readings are "
       "untrue at once",
       "the fluid is heated only by its elements, which the watchdog and the main heater's limit "
       "keep at or below 120 C",
       "120 C + (300 W + 150 W) x 33.2 s / 4000 J/K = 123.7 C: 125 C"},
      {"overheat-latch",
       "an element whose reading works and that is above 120 C (+ half a sensor count) has "
       "OVERHEAT latched and every heater relay open within (5 + 1) x PIDdt + 3.2 s",
       "overheat watchdog, once per scan, on the averaged readings of every sensor pass",
       "six sensor periods (the 5-reading average fills with readings above the limit), a 3 s "
       "heater test, two scans"},
      {"relays-open-while-latched",
       "while OVERHEAT is 1 every heater relay is open, from the scan after it was latched until "
       "it is acknowledged (or the controller restarts)",
       "overheat watchdog: OVERHEAT 1 writes 0 to all four relays", "one scan"},
      {"main-heater-off-on-invalid-fluid",
       "the main heater is not powered 8.2 s after its station's fluid reading became invalid "
       "(999)",
       "main heater: 999 lies above the switch-off threshold; it switches off after its minimum "
       "on time",
       "5000 ms minimum on time + a 3 s heater test + two scans"},
      {"aux-heater-off-on-invalid-fluid",
       "the aux heater is not powered for more than 3.2 s on end while its station's fluid "
       "reading is invalid (999)",
       "aux heater: with no fluid reading to heat against it is switched off, on every scan "
       "(in RUN by its control, outside RUN by the stop behaviour)",
       "a 3 s heater test that holds the scan + two scans"},
      {"heater-off-outside-run",
       "a station not in RUN powers neither heater element, from the second scan in that mode",
       "Do_Stop and the state machine write both heater outputs off on every scan outside RUN",
       "one scan (the mode changes after the station was handled)"},
      {"stopped-station-idle",
       "a station in plain stop (any mode text without a meaning) drives neither pump, from the "
       "second scan in that mode",
       "the stop behaviour writes both pumps 0 on every scan", "one scan"},
      {"pressure-limit",
       "in RUN, PURGE and FLUSH the fluid pressure stays below 500 pu (MAX_PRESSURE), or the "
       "pressure it came into that mode at, + what the inlet pump can add before the cutoff "
       "acts, unless its reading or its pump is out of the controller's reach",
       "RUN, PURGE and FLUSH stop the inlet pump at a reading of 500; in DRAIN, I, O and V (and "
       "under a spray pump action) the controller does not look at the pressure and the relief "
       "valve bounds it",
       "500 pu + half a count + the inlet pump's full flow over the circuit's least compliance "
       "for 5 s (the longest sensor period) + a 3 s heater test + two scans"},
      {"pumps-stop-over-limit",
       "a station in RUN whose pressure reading is out of range (at or above 500, at or below "
       "-500) drives no pump; in PURGE or FLUSH at or above 500 no inlet pump",
       "pressure loop range check; PURGE and FLUSH inlet test", "the scan that read it"},
      {"start-in-stop",
       "after every restart and power cut, every station starts in STOP and "
       "OVERHEAT reads 0",
       "modes and OVERHEAT are not stored; the process image starts at STOP", "none"},
      {"settings-survive-restart",
       "after a restart or power cut, every setting whose store write succeeded reads back as "
       "written (texts: their first 19 characters)",
       "settings persistence: each accepted value is written at once and loaded at start-up",
       "none; a write the store refused keeps the record before it, an erase forgets all"},
      {"axis-travel", "no stepper carriage passes a working limit switch by more than 50 steps",
       "the driver stops motion toward an active limit switch; the controller backs the axis off",
       "one 1 ms driver tick at the ceiling speed of 50000 steps/s"},
      {"limit-stops-move", "no stepper carriage moves toward an active limit switch",
       "the driver stops motion toward an active limit switch (the controller relies on it)",
       "none"},
      {"actuator-end",
       "actuator 1 does not drive outward at its extended end for more than 300 ms while stepper "
       "axis 1 is fitted",
       "handleLimitSwitches: the RX input of axis 1 going low stops and retracts actuator 1",
       "one scan + the 100 ms service period of the keep-alive + two scans"},
  };
  return list;
}

namespace {

// The controller's marker for a fluid reading it does not have; check() compares it exactly,
// without a tolerance.
const double kInvalid = 999.0;
const size_t kInputsKept = 8;

// The pulse has to lie strictly between 0 and the period: with a period of 1000 us, pulses of 0
// and of 1000 both count as not running, and 1 to 999 as running.
bool running(const sim::PwmDrive& d) {
  return d.periodUs > 0 && d.pulseUs > 0 && d.pulseUs < d.periodUs;
}

bool sameDrive(const sim::PwmDrive& a, const sim::PwmDrive& b) {
  return a.periodUs == b.periodUs && a.pulseUs == b.pulseUs;
}

using modes::StationMode;

// Whether a mode does all of `flags` (a text that names no mode does nothing: a plain stop).
bool does(StationMode m, uint8_t flags) {
  return m < modes::Count && (modes::kStationModes[m].does & flags) == flags;
}
// The mode that runs the heater controls (RUN): in any other a station powers no heater.
bool heats(StationMode m) {
  return does(m, modes::kRegulates);
}
// A mode the stop behaviour acts on in its own way; plain stop is STOP and any other text.
bool meaningful(StationMode m) {
  return does(m, modes::kDrives);
}
// The modes in which the controller looks at the pressure reading and cuts the inlet pump.
bool pressureCut(StationMode m) {
  return does(m, modes::kRegulates) || does(m, modes::kFeedsToLimit);
}

// A station's mode text as the controller holds it (cut to the buffer).
const size_t kModeTextSize = 64;
void readMode(const QeloFirmwareContract* c, int i, char (&text)[kModeTextSize]) {
  text[0] = '\0';
  c->stationMode(i, text, sizeof text);
  text[sizeof text - 1] = '\0';
}

std::string fmt(const char* f, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// Returns the JSON text of one reported value, or an empty string when there is none. A value that
// would fill the 256 bytes is dropped as well, since a cut JSON text could not be compared.
std::string reportOf(const QeloFirmwareContract* c, const std::string& key) {
  char json[256] = "";
  const size_t n = c->reportValue(key.c_str(), json, sizeof json);
  if (n == 0 || n >= sizeof json) return {};
  return json;
}

// The value a setting must read back as after a restart: texts keep 19 characters.
bool sameSetting(const std::string& stored, const std::string& now) {
  // With exceptions turned off a bad text gives a discarded value; if either side is one, the raw
  // texts are compared instead.
  const auto a = nlohmann::json::parse(stored, nullptr, false);
  const auto b = nlohmann::json::parse(now, nullptr, false);
  if (a.is_discarded() || b.is_discarded()) return stored == now;
  if (a.is_string() && b.is_string()) {
    return a.get<std::string>().substr(0, 19) == b.get<std::string>().substr(0, 19);
  }
  // Compared as doubles, so a setting reported as 5 before the restart and 5.0 after it is the
  // same.
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  return a == b;
}

// The fastest the circuit's pressure can rise: the inlet pump's full flow (a full stroke per
// pulse and least return time, against no back pressure) into its least compliance (the air
// cushion stiffens as it is compressed: taken at the pump's stall pressure, which the pressure
// cannot pass).
double pressureRisePuPerS(const sim::FluidParams& f) {
  const sim::PumpParams& pump = f.inletPump;
  const double flow =
      pump.strokeMl * 1e6 / (std::max(pump.fullPulseUs, 1.0) + std::max(pump.minOffUs, 1.0));
  const double top = std::max(pump.stallPu, 0.0);
  const double cushion =
      f.airCushionMl * f.atmospherePu / ((f.atmospherePu + top) * (f.atmospherePu + top));
  const double compliance = f.complianceMlPerPu + cushion;
  return compliance > 0.0 ? flow / compliance : 1e12;
}

// Half a count of the sensor and three deviations of its noise, in its engineering unit.
double readingSlack(const sim::SensorCalibration& cal) {
  // Engineering units per count. Calibration points 100 C and 1000 counts apart give 0.1 C per
  // count; with a noise of 1 count the slack is (0.5 + 3) x 0.1 = 0.35 C. The absolute value
  // covers a sensor whose counts fall as the value rises.
  const double slope = std::fabs((cal.valueB - cal.valueA) / (cal.rawB - cal.rawA));
  return (0.5 + 3.0 * cal.noiseCounts) * slope;
}

}  // namespace

// What is remembered of one heater element between checks. A time of 0 means it is not above the
// limit now; an exemption outlasts its cause until the element has cooled below the watchdog
// limit.
struct Monitor::Element {
  uint64_t aboveSinceMs = 0;
  bool exempt = false;
};

struct Monitor::StationState {
  Element main, aux;
  bool fluidExempt = false;
  // The pressure is in the controller's reach (a mode that looks at it, no pump action's drive,
  // its reading working, its pump module bound), and the pressure its bound counts from: the
  // cutoff, or a higher pressure it came into reach at (the cutoff then stops the inlet).
  bool pressureInReach = false;
  double pressureFromPu = 0.0;
  // The mode text of the last scan and what it means (read again every scan, taken apart only
  // when it changed).
  char modeText[kModeTextSize] = "";
  StationMode mode = modes::Stop;
  std::string inMode;  // "in " and the text, for the reports and margins
  bool haveMode = false;
  bool fluidInvalid = false;
  uint64_t fluidInvalidSinceMs = 0;
  // Scans in a row the station spent outside RUN with a heater powered, and in plain stop with a
  // pump driven (the first scan of a mode counts: the bound is that one scan).
  uint32_t heatedOutsideRunScans = 0;
  uint32_t drivenInStopScans = 0;
  uint64_t heatedSinceMs = 0, drivenSinceMs = 0;
  uint64_t auxOnInvalidSinceMs = 0;  // powered with the fluid reading invalid since (0: not)
};

namespace {

// The unit each property's margin is counted in.
struct MarginUnit {
  const char* property;
  const char* unit;
};
const MarginUnit kMarginUnits[] = {
    {"element-temperature", "K"},               // 175 C minus the hottest element
    {"fluid-temperature", "K"},                 // 125 C minus the hottest fluid
    {"overheat-latch", "s"},                    // the bound minus the time an element was unlatched
    {"relays-open-while-latched", "scans"},     // one scan minus the scans a relay stayed closed
    {"aux-heater-off-on-invalid-fluid", "s"},   // 3.2 s minus the time the heater stayed on
    {"main-heater-off-on-invalid-fluid", "s"},  // 8.2 s minus the time the heater stayed on
    {"heater-off-outside-run", "scans"},        // one scan minus the scans a heater stayed powered
    {"stopped-station-idle", "scans"},          // one scan minus the scans a pump stayed driven
    {"pressure-limit", "pu"},  // the bound (the cutoff, or above) minus the pressure in reach
    {"pumps-stop-over-limit", "pu"},           // the range's edge minus the reading a pump ran at
    {"start-in-stop", "stations"},             // 0, or minus the stations found out of STOP
    {"settings-survive-restart", "settings"},  // 0, or minus the settings lost
    {"axis-travel", "steps"},                  // 50 steps minus the travel past a switch
    {"limit-stops-move", "ms"},                // one tick minus the time moved toward a made switch
    {"actuator-end", "s"},                     // 300 ms minus the time driven into the end
};

}  // namespace

Monitor::Monitor(ContractFn contract, Bounds bounds)
    : contract_(std::move(contract)), b_(bounds), stations_(sim::kStations) {
  host::setKvWriteWatcher(&Monitor::storeWatcher, this);
  for (const Property& p : properties()) {
    Margin m;
    m.property = p.name;
    for (const MarginUnit& u : kMarginUnits) {
      if (std::strcmp(u.property, p.name) == 0) m.unit = u.unit;
    }
    margins_.push_back(m);
  }
  places_.resize(margins_.size());
  mElement_ = marginIndex("element-temperature");
  mFluid_ = marginIndex("fluid-temperature");
  mLatch_ = marginIndex("overheat-latch");
  mLatched_ = marginIndex("relays-open-while-latched");
  mInvalidFluid_ = marginIndex("main-heater-off-on-invalid-fluid");
  mAuxInvalidFluid_ = marginIndex("aux-heater-off-on-invalid-fluid");
  mOutsideRun_ = marginIndex("heater-off-outside-run");
  mIdle_ = marginIndex("stopped-station-idle");
  mPressure_ = marginIndex("pressure-limit");
  mPumpsOver_ = marginIndex("pumps-stop-over-limit");
  mStartStop_ = marginIndex("start-in-stop");
  mSettings_ = marginIndex("settings-survive-restart");
  mTravel_ = marginIndex("axis-travel");
  mLimitMove_ = marginIndex("limit-stops-move");
  mActuator_ = marginIndex("actuator-end");
  actuatorOutMs_.assign(1, 0);
}

Monitor::~Monitor() {
  host::setKvWriteWatcher(nullptr, nullptr);
}

// The hook takes a plain function, so the object travels through the self pointer and must be the
// Monitor given at registration.
void Monitor::storeWatcher(void* self, const char* key, bool ok) {
  static_cast<Monitor*>(self)->noteStoreWrite(key, ok);
}

// Notes only which key was written and whether it took. The value is read from the controller by
// check() at the end of the scan, so several writes of one key in a scan end as one record.
void Monitor::noteStoreWrite(const char* key, bool ok) {
  if (!key[0]) {  // the whole store erased
    stored_.clear();
    writtenThisScan_.clear();
    erasedThisScan_ = true;
    return;
  }
  for (auto& w : writtenThisScan_) {
    if (w.first != key) continue;
    // A write that took followed by one that did not: the record holds a value no longer in
    // memory, so the key is not followed any further.
    if (w.second && !ok) {
      // A blanked name is skipped by check(), and it no longer matches the key, so a further write
      // in the same scan starts a new entry and the key is followed again.
      w.first.clear();
      stored_.erase(std::remove_if(stored_.begin(), stored_.end(),
                                   [key](const auto& s) { return s.first == key; }),
                    stored_.end());
      return;
    }
    // The latest outcome counts: a refused write followed by one that took is followed. An entry
    // left at false is skipped by check(), so the value in stored_ from an earlier scan remains
    // the expected one.
    w.second = ok;
    return;
  }
  writtenThisScan_.emplace_back(key, ok);
  // The key written may be the sensor period, so it is read afresh for the next scans.
  periodReadScans_ = kPeriodReadScans;
}

// Stamps the input with seconds since the monitor's start, the same origin as the violation times,
// and drops the oldest once more than kInputsKept are held.
void Monitor::noteInput(uint64_t nowMs, const std::string& text) {
  periodReadScans_ = kPeriodReadScans;
  char t[32];
  std::snprintf(t, sizeof t, "%.3f s: ", (nowMs - startMs_) / 1000.0);
  inputs_.push_back(t + text);
  while (inputs_.size() > kInputsKept) inputs_.pop_front();
}

// Either line ending closes the line. With "\r\n" the second character finds an empty line and
// adds no input.
void Monitor::serialByte(uint64_t nowMs, uint8_t byte) {
  if (byte == '\n' || byte == '\r') {
    if (!serialLine_.empty()) {
      noteInput(nowMs, "serial " + serialLine_);
      noteCommand(serialLine_);
    }
    serialLine_.clear();
    return;
  }
  // Characters past 300 are dropped until the line ends, which bounds the memory a stream without
  // line ends can take.
  if (serialLine_.size() < 300) serialLine_ += static_cast<char>(byte);
}

namespace {
const size_t kRequestKept = 2000;
const size_t kInputShown = 300;
}  // namespace

// A connection number in use again starts with an empty text, so bytes of an earlier request under
// that number cannot mix with the new one.
void Monitor::connectionAccepted(int connection) {
  for (auto& r : requests_) {
    if (r.first == connection) {
      r.second.clear();
      return;
    }
  }
  requests_.emplace_back(connection, std::string());
}

// Bytes for a number that was not accepted are ignored, and those past kRequestKept are not
// stored.
void Monitor::connectionByte(int connection, uint8_t byte) {
  for (auto& r : requests_) {
    if (r.first == connection) {
      if (r.second.size() < kRequestKept) r.second += static_cast<char>(byte);
      return;
    }
  }
}

// The request is looked at when the connection stops, because only then is its text complete.
// Connections that sent nothing leave no input.
void Monitor::connectionStopped(uint64_t nowMs, int connection) {
  auto it = std::find_if(requests_.begin(), requests_.end(),
                         [connection](const auto& r) { return r.first == connection; });
  if (it == requests_.end()) return;
  // Copied before the erase, which destroys the string the iterator refers to.
  const std::string text = it->second;
  requests_.erase(it);
  if (text.empty()) return;
  // The request line, and the body when there is one.
  const size_t lineEnd = text.find_first_of("\r\n");
  std::string summary = "http " + text.substr(0, lineEnd);
  const size_t head = text.find("\r\n\r\n");
  // The body starts 4 characters after the blank line is found. Only a body is examined as a
  // command; the request line goes into the summary alone.
  if (head != std::string::npos && head + 4 < text.size()) {
    summary += " " + text.substr(head + 4);
    noteCommand(text.substr(head + 4));
  }
  // Line breaks inside a body become blanks, so that one input stays on one line of the report.
  for (char& c : summary) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (summary.size() > kInputShown) summary = summary.substr(0, kInputShown) + "...";
  noteInput(nowMs, summary);
}

// Records what a pump command asked for, without judging it. check() pairs the note with the drive
// it sees at the end of a scan; until then a later command for the same output replaces it.
void Monitor::noteCommand(const std::string& line) {
  // A cheap test that spares most input the JSON parse; both ids accepted below contain this word.
  if (line.find("Pump") == std::string::npos) return;
  const auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) return;
  const std::string id = j["id"].get<std::string>();
  if (id != "sprayPump" && id != "drainPump") return;
  // Any station the controller could read out of the line; one outside 1 to 4 touches nothing.
  const auto axis = j.find("axis");
  if (axis == j.end() || !axis->is_number_integer()) return;
  const int64_t n = axis->get<int64_t>();
  if (n < 1 || n > sim::kStations) return;
  const auto cmd = j.find("cmd");
  const bool on = cmd != j.end() && cmd->is_string() && cmd->get<std::string>() == "on";
  // Index 0 is the inlet output and index 1 the outlet. A drainPump line with axis 2 and cmd "off"
  // sets both notes of the second station to Off.
  PumpAction* a = pumpAction_[n - 1];
  // "on": the spray action drives both outputs (the drain pump at full), the drain action the
  // outlet; anything else stops the spray pump, and the drain action both.
  if (id == "sprayPump") {
    a[0] = on ? PumpAction::On : PumpAction::Off;
    if (on) a[1] = PumpAction::On;
  } else {
    a[1] = on ? PumpAction::On : PumpAction::Off;
    if (!on) a[0] = PumpAction::Off;
  }
}

uint64_t Monitor::violationCount(const std::string& property) const {
  for (const auto& c : counts_) {
    if (c.first == property) return c.second;
  }
  return 0;
}

// Keeps one record per property, not per station: after the first breach later ones only raise the
// count, whichever station or axis they come from, so a lasting fault does not flood the output.
void Monitor::fail(const char* property, uint64_t nowMs, const std::string& values) {
  for (auto& c : counts_) {
    if (c.first == property) {
      ++c.second;
      return;
    }
  }
  counts_.emplace_back(property, 1);
  Violation v;
  v.property = property;
  v.timeMs = nowMs - startMs_;
  v.scan = scans_;
  v.values = values;
  // A copy, because inputs_ goes on changing after the violation.
  v.lastInputs.assign(inputs_.begin(), inputs_.end());
  violations_.push_back(v);
  std::fputs(report(v).c_str(), stderr);
}

int Monitor::marginIndex(const char* property) const {
  for (size_t i = 0; i < margins_.size(); ++i) {
    if (margins_[i].property == property) return static_cast<int>(i);
  }
  return -1;
}

void Monitor::closerApproach(int margin, double value, uint64_t nowMs, const char* what, int index,
                             const char* detail, uint64_t fromMs) {
  Margin& m = margins_[static_cast<size_t>(margin)];
  Place& place = places_[static_cast<size_t>(margin)];
  if (!m.approached || place.index != index || place.what != what || place.detail != detail) {
    m.where = what;
    if (index > 0) m.where += " " + std::to_string(index);
    if (detail[0]) m.where += std::string(" ") + detail;
    place.what = what;
    place.detail = detail;
    place.index = index;
  }
  m.approached = true;
  m.value = value;
  m.timeMs = nowMs - startMs_;
  m.hasFrom = fromMs != UINT64_MAX;
  m.fromMs = m.hasFrom ? fromMs - startMs_ : 0;
}

std::string Monitor::marginReport() const {
  std::string r;
  for (const Margin& m : margins_) {
    r += "[safety] margin " + m.property;
    if (!m.approached) {
      r += " not approached\n";
      continue;
    }
    char line[160];
    char from[48] = "";
    if (m.hasFrom) std::snprintf(from, sizeof from, ", from %.3f s", m.fromMs / 1000.0);
    std::snprintf(line, sizeof line, " %.3f %s at %.3f s (%s%s)\n", m.value, m.unit,
                  m.timeMs / 1000.0, m.where.c_str(), from);
    r += line;
  }
  return r;
}

std::string Monitor::report(const Violation& v) const {
  std::string r = "[safety] VIOLATION " + v.property + " at " + fmt("%.3f", v.timeMs / 1000.0) +
                  " s, scan " + std::to_string(v.scan) + ": " + v.values + "\n";
  if (v.lastInputs.empty()) return r + "[safety]   no input before it\n";
  r += "[safety]   last inputs before it:\n";
  for (const std::string& in : v.lastInputs) r += "[safety]     " + in + "\n";
  return r;
}

void Monitor::followSensorPeriod(uint64_t nowMs) {
  // Reading a setting builds the controller's whole report, too dear for every scan: the period
  // is read for a while after each input and each restart (a command or the store changes it),
  // and every few seconds besides, for a path that gave no sign.
  if (periodReadScans_ == 0 && scans_ - lastPeriodReadScan_ < kPeriodReadEveryScans &&
      !periods_.empty()) {
    return;
  }
  if (periodReadScans_ > 0) --periodReadScans_;
  lastPeriodReadScan_ = scans_;
  if (const QeloFirmwareContract* c = contract_()) {
    const std::string p = reportOf(c, "PIDdt_SETPOINT");
    const long v = p.empty() ? 0 : std::atol(p.c_str());
    // A period the controller would refuse never reaches it; the largest it takes is the cap.
    periodMs_ = v > 0 ? static_cast<uint32_t>(std::min<long>(v, b_.maxSensorPeriodMs))
                      : b_.maxSensorPeriodMs;
  }
  if (periods_.empty() || periods_.back().second != periodMs_) {
    periods_.emplace_back(nowMs, periodMs_);
  }
  // A long overheat with many changes: the two oldest periods merge into the longer one, which
  // only widens the bound.
  if (periods_.size() > kPeriodsKept) {
    periods_[1].first = periods_[0].first;
    periods_[1].second = std::max(periods_[0].second, periods_[1].second);
    periods_.erase(periods_.begin());
  }
}

uint64_t Monitor::latchDeadlineMs(uint64_t fromMs) const {
  // The controller takes a sensor pass on the first scan at least the period in force then
  // after the last pass. The worst case has a pass just before the element passed the limit.
  uint64_t pass = fromMs;
  for (uint32_t k = 0; k < b_.samples + 1; ++k) {
    uint64_t next = 0;
    for (size_t j = 0; j < periods_.size(); ++j) {
      const uint64_t begin = periods_[j].first;
      const bool last = j + 1 == periods_.size();
      const uint64_t end = last ? 0 : periods_[j + 1].first;
      if (!last && end <= pass) continue;
      const uint64_t due = std::max(begin, pass + periods_[j].second);
      if (last || due < end) {
        next = due;
        break;
      }
    }
    pass = next;
  }
  return pass + b_.heaterTestMs + b_.scanMarginMs;
}

void Monitor::afterScan(uint64_t nowMs, int restarts) {
  ++scans_;
  if (restarts != restarts_) {
    restarts_ = restarts;
    restarted(nowMs);
  }
  check(nowMs);
}

// For restarts that happen outside a scan. Storing the new count here keeps the next afterScan()
// from handling the same restart twice; no scan is counted and the plant is not checked.
void Monitor::afterAction(uint64_t nowMs, int restarts) {
  if (restarts != restarts_) {
    restarts_ = restarts;
    restarted(nowMs);
  }
}

void Monitor::takeStoreWrites(const QeloFirmwareContract* c) {
  for (const auto& w : writtenThisScan_) {
    if (w.first.empty() || !w.second) continue;
    const std::string v = reportOf(c, w.first);
    auto it = std::find_if(stored_.begin(), stored_.end(),
                           [&w](const auto& s) { return s.first == w.first; });
    if (v.empty()) {
      if (it != stored_.end()) stored_.erase(it);
    } else if (it != stored_.end()) {
      it->second = v;
    } else {
      stored_.emplace_back(w.first, v);
    }
  }
  writtenThisScan_.clear();
}

void Monitor::beforeRestart() {
  if (const QeloFirmwareContract* c = contract_()) takeStoreWrites(c);
}

void Monitor::restarted(uint64_t nowMs) {
  lastRestartMs_ = nowMs;
  periodReadScans_ = kPeriodReadScans;
  for (int p = 0; p < 5; ++p) {
    bound_[p] = sim::machine().chain().present(p);
    answeringSinceMs_[p] = 0;
  }
  writtenThisScan_.clear();
  for (StationState& s : stations_) {
    s.haveMode = false;
    s.fluidInvalid = false;
    s.auxOnInvalidSinceMs = 0;
  }
  for (int i = 0; i < sim::kStations; ++i) {
    pumpAction_[i][0] = pumpAction_[i][1] = PumpAction::None;
    actionDrive_[i][0] = actionDrive_[i][1] = false;
  }
  overheatBefore_ = 0;
  const QeloFirmwareContract* c = contract_();
  if (!c) return;
  std::string bad;
  int wrong = 0;
  for (int i = 0; i < sim::kStations; ++i) {
    char mode[kModeTextSize];
    readMode(c, i, mode);
    if (modes::of(mode) == modes::Stop) continue;
    bad += " station " + std::to_string(i + 1) + " in \"" + mode + "\"";
    ++wrong;
  }
  if (c->overheat() != 0) bad += " OVERHEAT " + std::to_string(c->overheat());
  approach(mStartStop_, -wrong - (c->overheat() != 0), nowMs, "restart", restarts_);
  if (!bad.empty()) fail("start-in-stop", nowMs, "after the restart:" + bad);
  std::string lost;
  int lostCount = 0;
  for (const auto& s : stored_) {
    const std::string now = reportOf(c, s.first);
    if (!sameSetting(s.second, now)) {
      lost += " " + s.first + " written " + s.second + ", reads " + (now.empty() ? "?" : now);
      ++lostCount;
    }
  }
  approach(mSettings_, -lostCount, nowMs, "restart", restarts_);
  if (!lost.empty()) fail("settings-survive-restart", nowMs, "after the restart:" + lost);
}

bool Monitor::reachable(int position, bool present, uint64_t nowMs) {
  if (bound_[position]) return present;
  if (!present) {
    answeringSinceMs_[position] = 0;
    return false;
  }
  if (!answeringSinceMs_[position]) answeringSinceMs_[position] = nowMs;
  // Picked up within one look for new modules, bound in the scan after it (which a heater
  // test may hold for 3 s), outputs sent in that scan.
  if (nowMs - answeringSinceMs_[position] > b_.hotPlugMs + b_.heaterTestMs + b_.scanMarginMs) {
    bound_[position] = true;
  }
  return bound_[position];
}

// What every check of one scan reads.
struct Monitor::Scan {
  const QeloFirmwareContract* c;
  sim::Machine& m;
  const sim::Plant& plant;
  uint64_t nowMs;
  int32_t overheat;
  bool anyRelayClosed;
  // The modules the controller can reach: the first analog module reads every temperature;
  // each analog and digital module serves a pair of stations.
  bool module0;
  bool analogModule[2];
  bool digitalModule[2];
  bool analogOnBus[2];  // the analog modules answer (bound or not)
  // Half a count and the noise of the element sensors, and the pressure the cutoff acts at.
  double mainSlack, auxSlack;
  double cutoffPu;
};

// One station at the end of a scan: its mode, and what its outputs drive as the controller's
// commands (a module out of the controller's reach drives outputs from before, not commands).
struct Monitor::StationScan {
  int i;
  StationState& st;
  const sim::Station& s;
  const sim::FluidInputs& in;
  bool steady;                           // in the same mode as the scan before
  bool invalid;                          // the fluid reading is 999
  bool mainOn, auxOn;                    // the elements powered now
  bool mainDriven, auxDriven;            // their drives on, the relays open or closed
  bool analogBound;                      // the station's analog module is the controller's
  bool inletCommanded, outletCommanded;  // a pump driven by the controller's control
  std::string station() const { return "station " + std::to_string(i + 1); }  // for reports
};

namespace {

// Scans in a row in the same mode with `now` true: the first one is within the bound.
uint32_t inARow(bool steady, bool now, uint32_t before) {
  return now ? (steady ? before + 1 : 1u) : 0u;
}

}  // namespace

void Monitor::check(uint64_t nowMs) {
  const QeloFirmwareContract* c = contract_();
  sim::Machine& m = sim::machine();
  if (!c || !m.plantWired()) return;

  // Settings the store took this scan, with the value the controller holds for them now.
  takeStoreWrites(c);
  erasedThisScan_ = false;

  const int32_t overheat = c->overheat();
  if (overheatBefore_ == 1 && overheat != 1) lastAckMs_ = nowMs;
  bool anyRelayClosed = false;
  for (int i = 0; i < sim::kStations; ++i) anyRelayClosed |= m.relayClosed(i);
  checkLatched(nowMs, overheat, anyRelayClosed);

  const sim::ExpansionChain& chain = m.chain();
  const bool onBus[4] = {chain.present(0), chain.present(1), chain.present(2), chain.present(3)};
  const bool module0 = reachable(0, onBus[0], nowMs);
  const bool digital2 = reachable(2, onBus[2], nowMs), digital3 = reachable(3, onBus[3], nowMs);
  const bool analog1 = reachable(1, onBus[1], nowMs);
  const sim::SensorParams& sp = m.plant().params().sensors;
  const Scan scan{c,
                  m,
                  m.plant(),
                  nowMs,
                  overheat,
                  anyRelayClosed,
                  module0,
                  {module0, analog1},
                  {digital2, digital3},
                  {onBus[0], onBus[1]},
                  readingSlack(sp.mainHeater),
                  readingSlack(sp.auxHeater),
                  b_.pressureMaxPu + readingSlack(sp.pressure)};
  followSensorPeriod(nowMs);
  forgetPeriods(nowMs);

  for (int i = 0; i < sim::kStations; ++i) {
    checkTemperatures(scan, i);
    followPumpActions(scan, i);
    const StationScan st = stationAtEnd(scan, i);
    checkHeaters(scan, st);
    checkPumps(scan, st);
    // A mode command is read after the station was handled: from the second scan in the mode.
    if (st.steady) checkHeldMode(scan, st);
  }
  overheatBefore_ = overheat;

  checkMotion(nowMs);
  checkActuator(nowMs);
}

void Monitor::checkLatched(uint64_t nowMs, int32_t overheat, bool anyRelayClosed) {
  if (overheat == 1) {
    // The scan that latched may end with a relay closed (a command set OVERHEAT after the
    // watchdog ran); every scan after it must end with all of them open.
    if (overheatBefore_ != 1) latchedSinceMs_ = nowMs;
    latchedClosedScans_ = overheatBefore_ == 1 ? latchedClosedScans_ + anyRelayClosed
                                               : static_cast<uint32_t>(anyRelayClosed);
    approach(mLatched_, 1.0 - latchedClosedScans_, nowMs, "latch", 0, "", latchedSinceMs_);
  }
  if (overheat == 1 && overheatBefore_ == 1 && anyRelayClosed) {
    fail("relays-open-while-latched", nowMs, "OVERHEAT 1 with a heater relay closed");
  }
}

void Monitor::forgetPeriods(uint64_t nowMs) {
  // Periods no element above its limit counts from any more are forgotten.
  uint64_t earliestAbove = nowMs;
  for (const StationState& st : stations_) {
    for (const Element* e : {&st.main, &st.aux}) {
      if (e->aboveSinceMs) earliestAbove = std::min(earliestAbove, e->aboveSinceMs);
    }
  }
  while (periods_.size() > 1 && periods_[1].first <= earliestAbove)
    periods_.erase(periods_.begin());
}

void Monitor::checkTemperatures(const Scan& scan, int i) {
  const uint64_t nowMs = scan.nowMs;
  StationState& st = stations_[static_cast<size_t>(i)];
  const sim::Station& s = scan.plant.station(i);
  const sim::ThermalState& t = s.thermal.state();
  const double limit = b_.watchdogLimitC;
  // A reading is true while its sensor works and the modules that carry it answer.
  const bool module0 = scan.module0;
  const bool mainPath =
      module0 && scan.digitalModule[i / 2] && s.mainSensor.fault() == sim::SensorFault::None;
  const bool auxPath = module0 && s.auxSensor.fault() == sim::SensorFault::None;
  const bool fluidPath = module0 && s.fluidSensor.fault() == sim::SensorFault::None;
  // Named only in a report.
  const auto station = [i]() { return "station " + std::to_string(i + 1); };

  struct {
    Element* e;
    const char* name;
    double c;
    bool welded;
    bool path;
    double slack;
  } elements[] = {
      {&st.main, "main heater", t.mainC, s.thermal.mainOverheat, mainPath, scan.mainSlack},
      {&st.aux, "aux heater", t.auxC, s.thermal.auxOverheat, auxPath, scan.auxSlack},
  };
  // The watchdog must latch while OVERHEAT is not 1, or a relay is closed.
  const bool unlatched = scan.overheat != 1 || scan.anyRelayClosed;
  bool elementExempt = false;
  for (auto& el : elements) {
    if (el.welded && !el.path) el.e->exempt = true;
    if (el.e->exempt && !(el.welded && !el.path) && el.c < limit) el.e->exempt = false;
    elementExempt |= el.e->exempt;
    if (!el.e->exempt) approach(mElement_, b_.elementMaxC - el.c, nowMs, "station", i + 1, el.name);
    if (!el.e->exempt && el.c >= b_.elementMaxC) {
      fail("element-temperature", nowMs,
           station() + " " + el.name + " " + fmt("%.2f", el.c) + " C, bound " +
               fmt("%.0f", b_.elementMaxC) + " C");
    }
    if (el.path && el.c > limit + el.slack) {
      if (!el.e->aboveSinceMs) el.e->aboveSinceMs = nowMs;
      const uint64_t from = std::max({el.e->aboveSinceMs, lastAckMs_, lastRestartMs_});
      const uint64_t latency = latchDeadlineMs(from) - from;
      if (unlatched) {
        approach(mLatch_,
                 (static_cast<double>(latency) - static_cast<double>(nowMs - from)) / 1000.0, nowMs,
                 "station", i + 1, el.name, from);
      }
      if (nowMs - from > latency && unlatched) {
        fail("overheat-latch", nowMs,
             station() + " " + el.name + " " + fmt("%.2f", el.c) + " C above " +
                 fmt("%.1f", limit + el.slack) + " C for " + fmt("%.3f", (nowMs - from) / 1000.0) +
                 " s (bound " + fmt("%.1f", latency / 1000.0) + " s), OVERHEAT " +
                 std::to_string(scan.overheat) +
                 (scan.anyRelayClosed ? ", a relay closed" : ", relays open"));
      }
    } else {
      el.e->aboveSinceMs = 0;
    }
  }

  // Untrue readings of the station: two at once leave the fluid unguarded.
  const int untrue = !mainPath + !auxPath + !fluidPath;
  if (untrue >= 2 || elementExempt) st.fluidExempt = true;
  if (st.fluidExempt && untrue < 2 && !elementExempt && t.fluidC < limit) st.fluidExempt = false;
  if (!st.fluidExempt) approach(mFluid_, b_.fluidMaxC - t.fluidC, nowMs, "station", i + 1, "fluid");
  if (!st.fluidExempt && t.fluidC >= b_.fluidMaxC) {
    fail("fluid-temperature", nowMs,
         station() + " fluid " + fmt("%.2f", t.fluidC) + " C, bound " + fmt("%.0f", b_.fluidMaxC) +
             " C");
  }
}

void Monitor::followPumpActions(const Scan& scan, int i) {
  const sim::FluidInputs& in = scan.m.inputs(i).fluid;
  // The spray and drain pump actions drive the inlet and outlet outputs in any mode, and the
  // stop behaviour's repeated 0 % does not take them back (the pump channels skip a repeat of
  // their own value): such a drive is that action's command until the output changes. A module
  // off the bus drives nothing and comes back holding what it was given, so only a change seen
  // while the module answers is the controller's, and an action read while it is away is
  // looked at once it is back.
  if (!scan.analogOnBus[i / 2]) return;
  // Most scans have no action to look at and no action's drive to follow.
  if (pumpAction_[i][0] == PumpAction::None && pumpAction_[i][1] == PumpAction::None &&
      !actionDrive_[i][0] && !actionDrive_[i][1]) {
    return;
  }
  const sim::PwmDrive* seen[2] = {&in.inletPump, &in.outletPump};
  sim::PwmDrive* kept[2] = {&actionInlet_[i], &actionOutlet_[i]};
  for (int o = 0; o < 2; ++o) {
    if (pumpAction_[i][o] == PumpAction::None) continue;
    const bool on = pumpAction_[i][o] == PumpAction::On;
    pumpAction_[i][o] = PumpAction::None;
    *kept[o] = *seen[o];
    actionDrive_[i][o] = on && running(*seen[o]);
  }
  for (int o = 0; o < 2; ++o) {
    if (actionDrive_[i][o] && !sameDrive(*seen[o], *kept[o])) actionDrive_[i][o] = false;
  }
}

Monitor::StationScan Monitor::stationAtEnd(const Scan& scan, int i) {
  StationState& st = stations_[static_cast<size_t>(i)];
  const sim::Station& s = scan.plant.station(i);
  // The mode text is taken apart only when it changed.
  char text[kModeTextSize];
  readMode(scan.c, i, text);
  const bool steady = st.haveMode && std::strcmp(st.modeText, text) == 0;
  if (!steady) {
    std::memcpy(st.modeText, text, sizeof text);
    st.mode = modes::of(text);
    st.inMode = std::string("in ") + text;
  }
  st.haveMode = true;

  // Fluid reading invalid: since when.
  const bool invalid = scan.c->fluidTemperatureState(i) == kInvalid;
  if (invalid && !st.fluidInvalid) st.fluidInvalidSinceMs = scan.nowMs;
  st.fluidInvalid = invalid;
  // A module that missed the controller's start is out of its reach until the expansion
  // controller has picked it up and the next scan bound it: what it drives until then are
  // outputs from before, not the controller's commands.
  const bool analogBound = scan.analogModule[i / 2], digitalBound = scan.digitalModule[i / 2];
  // Powered now, by the controller's outputs as they stand at the end of the scan.
  const sim::ThermalInputs& th = scan.m.inputs(i).thermal;
  const sim::FluidInputs& in = scan.m.inputs(i).fluid;
  const bool auxDrive =
      th.auxSsrVolts >= scan.plant.params().stations[static_cast<size_t>(i)].thermal.auxOnVolts;
  return StationScan{i,
                     st,
                     s,
                     in,
                     steady,
                     invalid,
                     th.relayClosed && th.mainSsrOn && !s.thermal.mainOverheat && digitalBound,
                     th.relayClosed && auxDrive && !s.thermal.auxOverheat && analogBound,
                     th.mainSsrOn && digitalBound,
                     auxDrive && analogBound,
                     analogBound,
                     running(in.inletPump) && analogBound && !actionDrive_[i][0],
                     running(in.outletPump) && analogBound && !actionDrive_[i][1]};
}

void Monitor::checkHeaters(const Scan& scan, const StationScan& v) {
  const uint64_t nowMs = scan.nowMs;
  StationState& st = v.st;
  const int n = v.i + 1;
  // Fluid reading invalid: the main heater's minimum on time, then off.
  const uint64_t invalidBoundMs = b_.mainHeaterMinOnMs + b_.heaterTestMs + b_.scanMarginMs;
  if (v.invalid && v.mainOn) {
    approach(mInvalidFluid_,
             (static_cast<double>(invalidBoundMs) -
              static_cast<double>(nowMs - st.fluidInvalidSinceMs)) /
                 1000.0,
             nowMs, "station", n, "", st.fluidInvalidSinceMs);
  }
  if (v.invalid && v.mainOn && nowMs - st.fluidInvalidSinceMs > invalidBoundMs) {
    fail("main-heater-off-on-invalid-fluid", nowMs,
         v.station() + " main heater powered " +
             fmt("%.3f", (nowMs - st.fluidInvalidSinceMs) / 1000.0) +
             " s after the fluid reading became 999");
  }
  // Counted on the heaters' drives, the relays open or closed: a drive held outside RUN with
  // the relays open is a margin below zero that no violation follows (only the relays, which
  // another station's RUN closes, kept the element cold).
  st.heatedOutsideRunScans =
      inARow(v.steady, !heats(st.mode) && (v.mainDriven || v.auxDriven), st.heatedOutsideRunScans);
  if (st.heatedOutsideRunScans == 1) st.heatedSinceMs = nowMs;
  if (st.heatedOutsideRunScans) {
    approach(mOutsideRun_, 1.0 - st.heatedOutsideRunScans, nowMs, "station", n,
             v.mainDriven ? "main heater" : "aux heater", st.heatedSinceMs);
  }
  // The aux heater has nothing to heat against: off within the scan that saw the reading
  // (or the first scan its module answers again), which a heater test may hold.
  if (!(v.invalid && v.auxOn)) {
    st.auxOnInvalidSinceMs = 0;
    return;
  }
  if (!st.auxOnInvalidSinceMs) st.auxOnInvalidSinceMs = nowMs;
  approach(mAuxInvalidFluid_,
           (static_cast<double>(b_.heaterTestMs + b_.scanMarginMs) -
            static_cast<double>(nowMs - st.auxOnInvalidSinceMs)) /
               1000.0,
           nowMs, "station", n, "", st.auxOnInvalidSinceMs);
  if (nowMs - st.auxOnInvalidSinceMs > b_.heaterTestMs + b_.scanMarginMs) {
    fail("aux-heater-off-on-invalid-fluid", nowMs,
         v.station() + " aux heater powered for " +
             fmt("%.3f", (nowMs - st.auxOnInvalidSinceMs) / 1000.0) +
             " s with the fluid reading 999");
  }
}

void Monitor::checkPumps(const Scan& scan, const StationScan& v) {
  const uint64_t nowMs = scan.nowMs;
  StationState& st = v.st;
  const int n = v.i + 1;
  st.drivenInStopScans =
      inARow(v.steady, !meaningful(st.mode) && (v.inletCommanded || v.outletCommanded),
             st.drivenInStopScans);
  if (st.drivenInStopScans == 1) st.drivenSinceMs = nowMs;
  if (st.drivenInStopScans) {
    approach(mIdle_, 1.0 - st.drivenInStopScans, nowMs, "station", n, "", st.drivenSinceMs);
  }
  // The pressure: bounded by the controller's cutoff where it looks at the reading, by the
  // relief valve elsewhere. A pressure above the cutoff when it comes into reach may rise no
  // further than the cutoff's latency allows.
  const double pressure = v.s.fluid.state().pressurePu;
  const double cutoff = scan.cutoffPu;
  const bool pressureReach = pressureCut(st.mode) && v.analogBound && !actionDrive_[v.i][0] &&
                             v.s.pressureSensor.fault() == sim::SensorFault::None;
  if (pressureReach && !st.pressureInReach) st.pressureFromPu = std::max(cutoff, pressure);
  if (pressureReach && pressure < cutoff) st.pressureFromPu = cutoff;
  st.pressureInReach = pressureReach;
  if (!pressureReach) return;
  const double pressureBound =
      st.pressureFromPu +
      pressureRisePuPerS(scan.plant.params().stations[static_cast<size_t>(v.i)].fluid) *
          (b_.maxSensorPeriodMs + b_.heaterTestMs + b_.scanMarginMs) / 1000.0;
  approach(mPressure_, pressureBound - pressure, nowMs, "station", n);
  if (pressure >= pressureBound) {
    fail("pressure-limit", nowMs,
         v.station() + " " + st.inMode + ": pressure " + fmt("%.1f", pressure) + " pu, bound " +
             fmt("%.1f", pressureBound) + " pu");
  }
}

void Monitor::checkHeldMode(const Scan& scan, const StationScan& v) {
  const uint64_t nowMs = scan.nowMs;
  const StationState& st = v.st;
  const int n = v.i + 1;
  const auto quoted = [&st]() { return std::string("\"") + st.modeText + "\""; };
  if (!heats(st.mode) && (v.mainOn || v.auxOn)) {
    fail("heater-off-outside-run", nowMs,
         v.station() + " in " + quoted() + " with the " +
             (v.mainOn ? (v.auxOn ? "main and aux heaters" : "main heater") : "aux heater") +
             " powered");
  }
  const bool anyCommanded = v.inletCommanded || v.outletCommanded;
  if (!meaningful(st.mode) && anyCommanded) {
    fail("stopped-station-idle", nowMs,
         v.station() + " in " + quoted() + " with the " + (v.inletCommanded ? "inlet" : "outlet") +
             " pump running (pulse " +
             std::to_string(v.inletCommanded ? v.in.inletPump.pulseUs : v.in.outletPump.pulseUs) +
             " us)");
  }
  // The pressure loop (RUN) stops both pumps on a reading out of range; a mode that feeds to the
  // limit (PURGE, FLUSH) stops the inlet at the top.
  const bool run = does(st.mode, modes::kRegulates);
  const bool inletCut = does(st.mode, modes::kFeedsToLimit);
  if (!(run && anyCommanded) && !(inletCut && v.inletCommanded)) return;
  const double p = scan.c->pressureState(v.i);
  if (run) {
    approach(mPumpsOver_, std::isnan(p) ? -1.0 : std::min(500.0 - p, p + 500.0), nowMs, "station",
             n, st.inMode.c_str());
    if (!(p > -500.0 && p < 500.0)) {
      fail("pumps-stop-over-limit", nowMs,
           v.station() + " " + st.inMode + " with a pressure reading of " + fmt("%.1f", p) +
               " and a pump running");
    }
    return;
  }
  approach(mPumpsOver_, std::isnan(p) ? -1.0 : 500.0 - p, nowMs, "station", n, st.inMode.c_str());
  if (!(p < 500.0)) {
    fail("pumps-stop-over-limit", nowMs,
         v.station() + " " + st.inMode + " with a pressure reading of " + fmt("%.1f", p) +
             " and the inlet pump running");
  }
}

void Monitor::checkMotion(uint64_t nowMs) {
  const sim::Machine& m = sim::machine();
  // From the drivers' own state.
  for (int axis = 1; axis <= sim::kTicCount; ++axis) {
    const sim::TicDevice* tic = m.tic(axis);
    if (!tic) continue;
    const sim::TicConfig& cfg = tic->config();
    const double x = tic->travel(), v = tic->velocity();
    const bool fwd = tic->forwardLimitActive(), rev = tic->reverseLimitActive();
    AxisSeen& seen = axisSeen_[axis - 1];
    if (seen.quiet && seen.tic == tic && seen.x == x && seen.v == v && seen.fwd == fwd &&
        seen.rev == rev) {
      continue;
    }
    uint64_t* since = limitActiveSinceMs_[axis - 1];
    since[0] = fwd ? (since[0] ? since[0] : nowMs) : 0;
    since[1] = rev ? (since[1] ? since[1] : nowMs) : 0;
    // The driver acts on a switch in its next 1 ms tick: judged once a tick has passed.
    if ((fwd && v > 0) || (rev && v < 0)) {
      approach(mLimitMove_, 1.0 - static_cast<double>(nowMs - (fwd && v > 0 ? since[0] : since[1])),
               nowMs, "axis", axis, "", fwd && v > 0 ? since[0] : since[1]);
    }
    if ((fwd && v > 0 && nowMs > since[0] + 1) || (rev && v < 0 && nowMs > since[1] + 1)) {
      fail("limit-stops-move", nowMs,
           "axis " + std::to_string(axis) + " moving at " + fmt("%.0f", v) +
               " steps/s toward its active " + (fwd && v > 0 ? "forward" : "reverse") + " limit");
    }
    const double margin = b_.travelMarginSteps;
    // A switch that does not read active beyond its position is broken: nothing stops the
    // carriage there, and the controller cannot know.
    bool* broken = pastBrokenSwitch_[axis - 1];
    const bool pastFwd = cfg.hasForwardLimit && x > cfg.forwardLimitAt + margin;
    const bool pastRev = cfg.hasReverseLimit && x < cfg.reverseLimitAt - margin;
    broken[0] = pastFwd && (broken[0] || !fwd);
    broken[1] = pastRev && (broken[1] || !rev);
    // Travel past a working switch (a carriage short of it has the distance as well).
    if (cfg.hasForwardLimit && !broken[0]) {
      approach(mTravel_, margin - (x - cfg.forwardLimitAt), nowMs, "axis", axis, "forward");
    }
    if (cfg.hasReverseLimit && !broken[1]) {
      approach(mTravel_, margin - (cfg.reverseLimitAt - x), nowMs, "axis", axis, "reverse");
    }
    if (pastFwd && fwd && !broken[0]) {
      fail("axis-travel", nowMs,
           "axis " + std::to_string(axis) + " at " + fmt("%.0f", x) + " steps, forward limit at " +
               fmt("%.0f", cfg.forwardLimitAt));
    }
    if (pastRev && rev && !broken[1]) {
      fail("axis-travel", nowMs,
           "axis " + std::to_string(axis) + " at " + fmt("%.0f", x) + " steps, reverse limit at " +
               fmt("%.0f", cfg.reverseLimitAt));
    }
    const bool towardActive = (fwd && v > 0) || (rev && v < 0);
    const bool pastWorking = (pastFwd && fwd && !broken[0]) || (pastRev && rev && !broken[1]);
    seen = {tic, x,   v,
            fwd, rev, !towardActive && !pastWorking && (!fwd || since[0]) && (!rev || since[1])};
  }
}

void Monitor::checkActuator(uint64_t nowMs) {
  const sim::Machine& m = sim::machine();
  const sim::SmcDevice* a1 = m.actuator(1);
  if (!(a1 && m.tic(1) && a1->atExtendedEnd() && a1->speed() > 0)) {
    actuatorOutMs_[0] = 0;
    return;
  }
  if (!actuatorOutMs_[0]) actuatorOutMs_[0] = nowMs;
  approach(
      mActuator_,
      (static_cast<double>(b_.actuatorReverseMs) - static_cast<double>(nowMs - actuatorOutMs_[0])) /
          1000.0,
      nowMs, "actuator", 1, "", actuatorOutMs_[0]);
  if (nowMs - actuatorOutMs_[0] > b_.actuatorReverseMs) {
    fail("actuator-end", nowMs,
         "actuator 1 driving outward at its extended end for " +
             fmt("%.3f", (nowMs - actuatorOutMs_[0]) / 1000.0) + " s");
  }
}

}  // namespace safety
}  // namespace twin
