// One run of the twin: machine and firmware prepared, then scans with all that goes around them.
#include "twin/session/session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/host/clock.h"
#include "platform/host/network.h"
#include "platform/host/platform.h"
#include "sim/machine/machine.h"
#include "twin/record/junit.h"
#include "twin/files/machine_config.h"
#include "twin/record/plot.h"

namespace twin {
namespace {

double wallMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

const char* faultName(sim::SensorFault f) {
  return f == sim::SensorFault::None    ? "ok"
         : f == sim::SensorFault::Stuck ? "stuck"
                                        : "disconnected";
}

const char* stuckName(sim::SwitchStuck s) {
  return s == sim::SwitchStuck::None ? "ok" : s == sim::SwitchStuck::Open ? "open" : "closed";
}

}  // namespace

Session::Session(Runner& runner, Firmware& firmware, std::shared_ptr<InjectingSerial> serial)
    : runner_(runner),
      fw_(firmware),
      serial_(std::move(serial)),
      endpoint_(*this, [this]() { return state(); }) {}

Session::~Session() {
  // The firmware may still close a connection after the session: nothing records it then.
  if (recorder_.isOpen() || safety_) host::setNetworkTap(nullptr);
}

bool Session::prepare(const SessionOptions& options, std::string* error) {
  opt_ = options;
  if (!opt_.scenarioPath.empty()) {
    if (!loadScenario(opt_.scenarioPath, &scenario_, error)) return false;
    haveScenario_ = true;
    if (!checkScenarioKeys(error)) {
      *error = opt_.scenarioPath + ": " + *error;
      return false;
    }
    // A recording replays to its trend only from the store it was recorded with.
    std::string text, why;
    if (readTextFile(opt_.scenarioPath, &text, &why)) {
      const std::vector<std::string> diffs = storeDifferences(text, host::kvDirectory());
      if (!diffs.empty()) {
        std::string list;
        for (size_t i = 0; i < diffs.size() && i < 5; ++i) list += (i ? ", " : "") + diffs[i];
        if (diffs.size() > 5) list += ", and " + std::to_string(diffs.size() - 5) + " more";
        scenario_.warnings.push_back(
            "was recorded with another settings store than " + host::kvDirectory() + " (" + list +
            "): the replay may not give the recorded trend; play it with --kv-dir "
            "on (a copy of) the store it was recorded with");
      }
    }
    for (const std::string& w : scenario_.warnings) {
      std::fprintf(stderr, "[twin] warning: %s %s\n", opt_.scenarioPath.c_str(), w.c_str());
    }
    for (const Expectation& x : scenario_.expectations) checks_.emplace_back(x);
    if (scenario_.serialOpen && serial_) serial_->setHostPresent(true);
  }
  if (!opt_.trendPath.empty() &&
      !trend_.open(
          opt_.trendPath, opt_.trendPeriodMs, [this]() { return fw_.contract(); }, error)) {
    return false;
  }
  if (!opt_.plotPath.empty() && opt_.trendPath.empty()) {
    *error = "--plot draws the trend record: give --trend too";
    return false;
  }
  if (opt_.controlEndpoint) {
    if (!opt_.panelDir.empty() && !endpoint_.serveFiles(opt_.panelDir, error)) return false;
    // The page works without its plotting library, but shows no trends.
    const std::string plotLibrary = opt_.panelDir + "/node_modules/uplot/dist/uPlot.iife.min.js";
    if (!opt_.panelDir.empty() && access(plotLibrary.c_str(), R_OK) != 0) {
      std::fprintf(stderr,
                   "[twin] the operator panel's plotting library is missing (%s): the panel "
                   "shows no trends; install it with: cd %s && npm ci (or bash "
                   "tools/install-deps.sh)\n",
                   plotLibrary.c_str(), opt_.panelDir.c_str());
    }
    if (!endpoint_.open(opt_.controlPort, error)) return false;
    std::fprintf(stderr, "[twin] control endpoint on http://127.0.0.1:%d\n", endpoint_.port());
  }
  if (opt_.clockHold) {
    if (!hold_.open(opt_.holdPort, error)) {
      *error = "--hold-port: " + *error;
      return false;
    }
    std::fprintf(stderr, "[twin] clock hold on 127.0.0.1:%d\n", hold_.port());
  }
  if (opt_.checkSafety) {
    safety_ = std::make_unique<safety::Monitor>([this]() { return fw_.contract(); });
    // A restart inside a scan (the watchdog fires at its end) must not lose that scan's store
    // writes before the monitor has taken them.
    runner_.onBeforeRestart([this]() { safety_->beforeRestart(); });
  }
  if (!opt_.recordPath.empty()) {
    if (!recorder_.open(opt_.recordPath, opt_.recordNotes, opt_.recordMillisStartSet,
                        opt_.recordMillisStart, serial_ && serial_->isOpen(), error)) {
      return false;
    }
  }
  if (recorder_.isOpen() || safety_) host::setNetworkTap(&connectionTap_);
  if (serial_ && (recorder_.isOpen() || safety_)) {
    serial_->setReadTap([this](uint8_t b) {
      if (recorder_.isOpen()) recorder_.serialByte(b);
      if (safety_) safety_->serialByte(host::nowMs(), b);
    });
  }
  progressOnTty_ = isatty(STDERR_FILENO);
  return true;
}

// A key the controller takes in a command line: one its reports hold (settings and readings,
// asked of the firmware itself), or one of the request keys no report holds.
bool Session::knownRequestKey(const std::string& key) const {
  // The command envelope, the report request, and the settings that set every station at once.
  static const char* const kUnreported[] = {"id",         "cmd",         "axis",
                                            "value",      "GET",         "RunALL_MODE",
                                            "I_SETPOINT", "PID_TRIM_HI", "PID_TRIM_LO"};
  for (const char* k : kUnreported) {
    if (key == k) return true;
  }
  return knownReportKey(key);
}

bool Session::knownReportKey(const std::string& key) const {
  const QeloFirmwareContract* c = fw_.contract();
  return !c || !c->reportValue || c->reportValue(key.c_str(), nullptr, 0) > 0;
}

// Keys the controller does not know: an expectation on one can never be met and is refused; a
// send or http line with one still plays (the controller ignores the key), with a warning.
bool Session::checkScenarioKeys(std::string* error) {
  for (const Expectation& x : scenario_.expectations) {
    if (!x.plant && !knownReportKey(x.key)) {
      *error = "line " + std::to_string(x.line) + ": no report holds '" + x.key + "'";
      return false;
    }
  }
  for (const ScenarioEvent& e : scenario_.events) {
    const bool send = e.action.kind == Action::Kind::Send;
    if (e.expectation >= 0 || (!send && e.action.kind != Action::Kind::Http)) continue;
    const nlohmann::json j = nlohmann::json::parse(e.action.line, nullptr, false);
    if (!j.is_object()) continue;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (knownRequestKey(it.key())) continue;
      scenario_.warnings.push_back("line " + std::to_string(e.line) + ": the " +
                                   (send ? "send" : "http") + " line's key '" + it.key() +
                                   "' is not one the controller knows; it ignores it");
    }
  }
  return true;
}

bool Session::apply(const nlohmann::json& j, const Action& a, std::string* error) {
  const uint64_t now = host::nowMs();
  if (!applyAction(a, *this, error)) return false;
  // Lines and requests are recorded as the controller reads them, everything else here.
  const bool input = a.kind == Action::Kind::Send || a.kind == Action::Kind::Http ||
                     a.kind == Action::Kind::HttpRequest;
  if (recorder_.isOpen() && !input) recorder_.action(j, now);
  if (safety_) {
    if (!input) noteInput(j.dump());
    safety_->afterAction(host::nowMs(), runner_.restarts());
  }
  return true;
}

void Session::ConnectionTap::accepted(int connection, uint16_t controllerPort) {
  if (s_.recorder_.isOpen()) s_.recorder_.accepted(connection, controllerPort);
  if (s_.safety_) s_.safety_->connectionAccepted(connection);
}

void Session::ConnectionTap::read(int connection, uint8_t byte) {
  if (s_.recorder_.isOpen()) s_.recorder_.read(connection, byte);
  if (s_.safety_) s_.safety_->connectionByte(connection, byte);
}

void Session::ConnectionTap::stopped(int connection, bool peerClosed) {
  if (s_.recorder_.isOpen()) s_.recorder_.stopped(connection, peerClosed);
  if (s_.safety_) s_.safety_->connectionStopped(host::nowMs(), connection);
}

void Session::noteInput(const std::string& text) {
  if (safety_) safety_->noteInput(host::nowMs(), text);
}

void Session::controllerRestarted() {
  recorder_.controllerRestarted();
}

void Session::sendLine(const std::string& line) {
  if (serial_) serial_->inject(line + "\n");
}

bool Session::sendHttp(const std::string& command, std::string* error) {
  return http_.send(host::boundHostPort(80), command, command, error);
}

bool Session::sendHttpRequest(const std::string& request, bool close, std::string* error) {
  return http_.sendRequest(host::boundHostPort(80), request, close,
                           request.substr(0, request.find_first_of("\r\n")), error);
}

void Session::powerCycle(uint64_t offMs) {
  runner_.powerCycle(offMs);
}

void Session::resetController() {
  runner_.resetController("reset from the twin");
}

nlohmann::json Session::state() const {
  nlohmann::json j;
  j["controller_ms"] = host::nowMs();
  j["restarts"] = runner_.restarts();
  j["store_write_failures"] = host::kvWriteFailures();
  const ScanStats& st = runner_.scanStats();
  j["scan_time"] = {
      {"scans", st.scans}, {"mean_ms", st.meanUs() / 1000.0}, {"max_ms", st.maxUs / 1000.0}};
  const sim::Machine& m = sim::machine();
  nlohmann::json modules = nlohmann::json::array();
  for (int p = 0; p < host::kExpansionPositions; ++p) {
    const sim::ExpansionKind k = m.chain().kind(p);
    modules.push_back({{"position", p},
                       {"kind", k == sim::ExpansionKind::Analog    ? "analog"
                                : k == sim::ExpansionKind::Digital ? "digital"
                                                                   : "none"},
                       {"present", m.chain().present(p)}});
  }
  j["modules"] = modules;
  if (!m.plantWired()) return j;
  nlohmann::json stations = nlohmann::json::array();
  for (int i = 0; i < sim::kStations; ++i) {
    const sim::Station& s = m.plant().station(i);
    const sim::FluidState& f = s.fluid.state();
    const sim::ThermalState& t = s.thermal.state();
    stations.push_back({
        {"station", i + 1},
        {"pressure_pu", f.pressurePu},
        {"inlet_flow_ml_s", f.inletFlow},
        {"outlet_flow_ml_s", f.outletFlow},
        {"heads_flow_ml_s", f.headsFlow},
        {"bypass_flow_ml_s", f.bypassFlow},
        {"relief_flow_ml_s", f.reliefFlow},
        {"supply_ml", f.supplyMl},
        {"flush_ml", f.flushMl},
        {"waste_ml", f.wasteMl},
        {"through_heads_ml", f.throughHeadsMl},
        {"supply_float", s.fluid.supplyFloat()},
        {"flush_float", s.fluid.flushFloat()},
        {"bypass_open", s.inputs.fluid.bypassOpen},
        {"waste_valve_v", s.inputs.fluid.wasteValveVolts},
        {"fluid_c", t.fluidC},
        {"main_heater_c", t.mainC},
        {"aux_heater_c", t.auxC},
        {"main_heater_powered", t.mainPowered},
        {"aux_heater_powered", t.auxPowered},
        {"relay_closed", m.relayClosed(i)},
        {"faults",
         {{"pressure", faultName(s.pressureSensor.fault())},
          {"fluid", faultName(s.fluidSensor.fault())},
          {"aux_heater", faultName(s.auxSensor.fault())},
          {"main_heater", faultName(s.mainSensor.fault())},
          {"main_overheat", s.thermal.mainOverheat},
          {"aux_overheat", s.thermal.auxOverheat}}},
    });
  }
  j["stations"] = stations;
  nlohmann::json bars = nlohmann::json::array();
  for (int n = 0; n < sim::kPrintBars; ++n) {
    const sim::PrintBar& b = m.plant().printBar(n);
    const sim::LiftSwitches sw = b.switches();
    nlohmann::json bar = {{"bar", n + 1},
                          {"lift", b.liftPosition()},
                          {"tray", b.trayPosition()},
                          {"switches",
                           {{"up", sw.up},
                            {"wipe", sw.wipe},
                            {"down", sw.down},
                            {"home", sw.home},
                            {"limit", sw.limit}}},
                          {"stuck",
                           {{"up", stuckName(b.stuckUp)},
                            {"wipe", stuckName(b.stuckWipe)},
                            {"down", stuckName(b.stuckDown)},
                            {"home", stuckName(b.stuckHome)},
                            {"limit", stuckName(b.stuckLimit)}}}};
    if (const sim::SmcDevice* a = m.actuator(n + 1)) bar["actuator_rod"] = a->rod();
    bars.push_back(bar);
  }
  j["print_bars"] = bars;
  return j;
}

void Session::sampleWindows(uint64_t nowMs) {
  const uint64_t t = nowMs - startMs_;
  for (size_t k = 0; k < open_.size();) {
    ExpectationCheck& c = checks_[open_[k]];
    if (t <= c.expectation().toMs) c.sample(t, measure(c.expectation(), fw_.contract()));
    if (t >= c.expectation().toMs) {
      c.finish();
      open_.erase(open_.begin() + static_cast<long>(k));
    } else {
      ++k;
    }
  }
}

uint64_t Session::nextWindowEnd() const {
  uint64_t end = 0;
  for (size_t i : open_) {
    const uint64_t at = startMs_ + checks_[i].expectation().toMs;
    if (!end || at < end) end = at;
  }
  return end;
}

void Session::between(uint64_t nowMs) {
  sampleWindows(nowMs);
  // An action may move the clock (a power cycle: its off time and the start-up): the events due
  // by then run now, before the next scan, as a live session's input would reach that scan.
  while (haveScenario_ && nextEvent_ < scenario_.events.size() &&
         startMs_ + scenario_.events[nextEvent_].atMs <= (nowMs = host::nowMs())) {
    const ScenarioEvent& e = scenario_.events[nextEvent_++];
    if (e.expectation >= 0) {
      // Checks read and change nothing: the value as it is when their turn comes.
      const size_t i = static_cast<size_t>(e.expectation);
      ExpectationCheck& c = checks_[i];
      c.sample(nowMs - startMs_, measure(c.expectation(), fw_.contract()));
      if (c.expectation().window && c.expectation().toMs > nowMs - startMs_) {
        open_.push_back(i);
      } else {
        c.finish();
      }
      continue;
    }
    std::string why;
    std::fprintf(stderr, "%s[twin] %.3f s: %s\n", progressOnTty_ && opt_.progress ? "\r\033[K" : "",
                 (nowMs - startMs_) / 1000.0, e.summary.c_str());
    // Lines and requests are noted as the controller reads them.
    const Action::Kind k = e.action.kind;
    if (safety_ && k != Action::Kind::Send && k != Action::Kind::Http &&
        k != Action::Kind::HttpRequest) {
      noteInput(e.summary);
    }
    if (!applyAction(e.action, *this, &why)) {
      ++failures_;
      std::fprintf(stderr, "[twin] scenario line %d: %s\n", e.line, why.c_str());
    }
    if (safety_) safety_->afterAction(host::nowMs(), runner_.restarts());
  }
  trend_.poll(host::nowMs());
  endpoint_.poll();
  http_.poll();
}

void Session::showProgress(uint64_t nowMs, bool final) {
  const uint64_t endMs = haveScenario_ ? scenario_.endMs : opt_.runForMs;
  if (!opt_.progress) return;
  // A live run without an end shows its time only in a log: on a terminal a person may be
  // typing command lines, which a redrawn line would garble.
  if (!endMs && (progressOnTty_ || final)) return;
  const double wall = wallMs();
  // On a terminal the line is redrawn twice a second; in a log a line every ten seconds.
  if (!final && wall - lastProgressWallMs_ < (progressOnTty_ ? 500.0 : 10000.0)) return;
  lastProgressWallMs_ = wall;
  const double t = (nowMs - startMs_) / 1000.0;
  if (!endMs) {
    std::fprintf(stderr, "[twin] controller time %.1f s\n", t);
    return;
  }
  std::fprintf(stderr, "%s[twin] controller time %.1f s of %.1f s (%.0f%%)%s",
               progressOnTty_ ? "\r\033[K" : "", t, endMs / 1000.0,
               100.0 * (nowMs - startMs_) / endMs, progressOnTty_ && !final ? "" : "\n");
}

bool Session::reportSafety(std::vector<JunitCase>* cases) {
  if (!safety_) return false;
  for (const safety::Property& p : safety::properties()) {
    std::string account;
    for (const safety::Violation& v : safety_->violations()) {
      if (v.property == p.name) account = safety_->report(v);
    }
    const uint64_t n = safety_->violationCount(p.name);
    cases->push_back(
        {std::string("safety ") + p.name + ": " + p.statement, account.empty(),
         account.empty() ? std::string() : account + "(" + std::to_string(n) + " scans broke it)"});
  }
  // Each property's closest approach to its bound over the run.
  std::fputs(safety_->marginReport().c_str(), stderr);
  if (!safety_->violated()) {
    std::fprintf(stderr, "[safety] %zu properties held over %llu scans\n",
                 safety::properties().size(), static_cast<unsigned long long>(safety_->scans()));
    return false;
  }
  std::string names;
  for (const safety::Violation& v : safety_->violations()) {
    names += " " + v.property + " (" + std::to_string(safety_->violationCount(v.property)) + ")";
  }
  std::fprintf(stderr, "[safety] properties violated:%s\n", names.c_str());
  return true;
}

int Session::reportExpectations(double wallS) {
  int failed = 0;
  std::vector<JunitCase> cases;
  const bool unsafe = reportSafety(&cases);
  for (ExpectationCheck& c : checks_) {
    c.finish();
    if (!c.passed()) ++failed;
    std::fprintf(stderr, "[twin] %s %s\n", c.passed() ? "PASS" : "FAIL", c.account().c_str());
    cases.push_back({"line " + std::to_string(c.expectation().line) + ": " + c.expectation().text,
                     c.passed(), c.account()});
  }
  if (!checks_.empty()) {
    std::fprintf(stderr, "[twin] expectations: %zu, passed %zu, failed %d\n", checks_.size(),
                 checks_.size() - static_cast<size_t>(failed), failed);
  }
  if (!opt_.junitPath.empty()) {
    std::string why;
    if (!writeJunit(opt_.junitPath, opt_.scenarioPath, wallS, cases, &why)) {
      std::fprintf(stderr, "[twin] %s\n", why.c_str());
      ++failed;
    }
  }
  return failed + (unsafe ? 1 : 0);
}

int Session::run() {
  wallStartMs_ = wallMs();
  runner_.start();
  startMs_ = host::nowMs();
  trend_.setStart(startMs_);
  recorder_.setStart(startMs_);
  if (safety_) {
    safety_->setStart(startMs_);
    safety_->started(startMs_, runner_.restarts());
  }
  // Rows follow the clock itself, so a scan that blocks in delay() still gets its rows.
  const int trendListener = host::addTimeListener([this](uint64_t now) { trend_.poll(now); });
  uint64_t endMs = 0;
  if (haveScenario_) endMs = startMs_ + scenario_.endMs;
  if (opt_.runForMs) endMs = startMs_ + opt_.runForMs;
  between(startMs_);
  while (!runner_.stopRequested() && (!endMs || host::nowMs() < endMs)) {
    // Scans stop the clock on the next event's time, so every event runs on its exact time.
    uint64_t limit = endMs;
    if (haveScenario_ && nextEvent_ < scenario_.events.size()) {
      const uint64_t at = startMs_ + scenario_.events[nextEvent_].atMs;
      if (!limit || at < limit) limit = at;
    }
    const uint64_t windowEnd = nextWindowEnd();
    if (windowEnd && (!limit || windowEnd < limit)) limit = windowEnd;
    // A limit of 0 means none to the runner: a hold at 0 stands at 1.
    const uint64_t hold = hold_.holdMs() ? hold_.holdMs() : 1;
    if (hold_.held() && (!limit || hold < limit)) limit = hold;
    runner_.setClockLimit(limit);
    recorder_.scanStarting(host::nowMs());
    runner_.scan();
    if (safety_) {
      // What the scan wrote last, as the checks judge it: a scan held in delays (a heater test)
      // may end on a clock that an event's time kept from moving, so the plant has not seen it.
      sim::machine().refreshInputs();
      safety_->afterScan(host::nowMs(), runner_.restarts());
      if (opt_.stopOnViolation && safety_->violated()) break;
    }
    between(host::nowMs());
    hold_.poll(host::nowMs());
    // Standing on the hold, the twin idles until the driver or the controller's ports stir.
    if (hold_.standing(host::nowMs()) && !host::workPending()) host::waitForActivity(10);
    showProgress(host::nowMs(), false);
  }
  const uint64_t now = host::nowMs();
  showProgress(now, true);
  host::removeTimeListener(trendListener);
  trend_.close();
  if (recorder_.isOpen()) {
    host::setNetworkTap(nullptr);
    if (serial_) serial_->setReadTap(nullptr);
    recorder_.close(now);
    std::fprintf(stderr, "[twin] session recorded in %s\n", opt_.recordPath.c_str());
  }
  const double wall = (wallMs() - wallStartMs_) / 1000.0;
  const double ctl = (now - startMs_) / 1000.0;
  std::fprintf(stderr, "[twin] controller time %.3f s, wall time %.3f s, ratio %.1f\n", ctl, wall,
               wall > 0 ? ctl / wall : 0.0);
  const ScanStats& st = runner_.scanStats();
  if (st.scans) {
    std::fprintf(stderr, "[twin] scan time mean %.3f ms, max %.3f ms over %llu scans\n",
                 st.meanUs() / 1000.0, st.maxUs / 1000.0,
                 static_cast<unsigned long long>(st.scans));
  }
  // The session's time counts from the end of start-up, as a scenario's 'at' and 'end' and
  // --run-for do; the controller's clock also counts start-up (its wait for a serial host).
  std::fprintf(stderr, "[twin] stopped at %llu ms (controller clock %llu ms since power-up)\n",
               static_cast<unsigned long long>(now - startMs_),
               static_cast<unsigned long long>(now));
  int rc = failures_ ? 1 : 0;
  if (reportExpectations(wall)) rc = 1;
  if (!opt_.plotPath.empty()) {
    std::string why;
    if (plotTrend(opt_.trendPath, opt_.plotPath, opt_.plotStations, &why)) {
      std::fprintf(stderr, "[twin] plot written to %s\n", opt_.plotPath.c_str());
    } else {
      std::fprintf(stderr, "[twin] %s\n", why.c_str());
      rc = 1;
    }
  }
  endpoint_.close();
  hold_.close();
  return rc;
}

}  // namespace twin
