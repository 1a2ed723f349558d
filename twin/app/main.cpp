// qelo-sim: the controller firmware on this host, against the simulated machine.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/network.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "twin/run/firmware.h"
#include "twin/run/target_firmware.h"
#include "twin/run/injecting_serial.h"
#include "twin/files/machine_config.h"
#include "twin/app/options.h"
#include "twin/run/runner.h"
#include "twin/safety/campaign.h"
#include "twin/session/session.h"

#include "qelo_build_id.h"

namespace {

twin::Runner* gRunner = nullptr;
volatile sig_atomic_t gStopRequested = 0;

void onSignal(int) {
  gStopRequested = 1;
  if (gRunner) gRunner->stop();
}

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// A store made for one scenario run, removed when the run ends.
struct FreshStore {
  std::string dir;
  ~FreshStore() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// A scenario without --kv-dir plays on a fresh store: the same file gives the same trend
// whatever an earlier session left in ./kvstore.
bool makeFreshStore(FreshStore* fresh, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qelo-kv-XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    *error = "cannot make a fresh settings store for the scenario in " +
             pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno) +
             "; name one with --kv-dir DIR";
    return false;
  }
  fresh->dir = pattern;
  return true;
}

// The settings store must be able to keep what the operator sets, or the twin does not start.
bool prepareStore(const twin::Options& opt, FreshStore* fresh, std::string* error) {
  const bool scenario = !opt.session.scenarioPath.empty();
  if (scenario && !opt.kvDirSet && !makeFreshStore(fresh, error)) return false;
  host::setKvDirectory(fresh->dir.empty() ? opt.kvDir : fresh->dir);
  host::setKvLog(true);
  return host::checkKvDirectory(error);
}

// The machine file (or the default machine), a scenario's machine section over it, and
// --expansions over both.
bool loadMachine(const twin::Options& opt, const twin::Scenario* scenario,
                 twin::MachineConfig* machine, std::string* error) {
  if (!opt.machine.empty() && !twin::loadMachineConfig(opt.machine, machine, error)) return false;
  if (scenario && scenario->machine && !twin::applyMachineNode(scenario->machine, machine, error)) {
    *error = opt.session.scenarioPath + ": machine: " + *error;
    return false;
  }
  if (!opt.expansions.empty() &&
      !sim::parseExpansionLayout(opt.expansions, &machine->layout, error)) {
    *error = "--expansions: " + *error;
    return false;
  }
  return true;
}

// An address given with --http is a promise: it is served or the twin stops. Only the default
// address gives way to a free port, and says so.
bool mapControllerHttp(const twin::Options& opt, std::string* error) {
  host::HostEndpoint http;
  http.address = opt.httpAddress;
  http.port = opt.httpPort;
  const std::string wanted = http.address + ":" + std::to_string(http.port);
  uint16_t bound = 0;
  std::string why;
  if (!host::probeHostEndpoint(http, &bound, &why)) {
    if (opt.httpSet) {
      *error = "--http " + wanted + ": cannot serve the controller's HTTP port there: " + why;
      return false;
    }
    http.port = 0;
    if (!host::probeHostEndpoint(http, &bound, error)) {
      *error = "cannot serve the controller's HTTP port on " + http.address + ": " + *error;
      return false;
    }
    // Worded without ADDR:PORT: the served address is logged once, when the server opens.
    std::fprintf(stderr,
                 "[twin] the default port %u of %s cannot be served (%s): the controller's HTTP "
                 "port goes to a free port instead; pick one with --http ADDR:PORT\n",
                 opt.httpPort, http.address.c_str(), why.c_str());
    http.port = bound;  // kept across controller restarts
  }
  host::mapControllerPort(80, http);
  host::setNetworkLog(true);
  return true;
}

std::shared_ptr<host::SerialBackend> openSerialPort(const twin::Options& opt, std::string* error) {
  if (opt.serial == "stdio") return host::makeStdioSerial();
  if (opt.serial == "pty") {
    std::string path, why;
    auto port = host::makePtySerial(&path, &why);
    if (!port) {
      *error = "cannot create a pseudo-terminal for the USB serial port: " + why;
      return nullptr;
    }
    std::fprintf(stderr, "[twin] USB serial port on %s\n", path.c_str());
    return port;
  }
  auto none = std::make_shared<host::MemorySerial>();
  none->setOpen(false);
  return none;
}

// The header of a recorded session: when, how, and what a replay needs to give the same trend.
std::vector<std::string> recordNotes(const twin::Options& opt, int argc, char** argv) {
  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
  std::string command = "qelo-sim";
  for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
  // A comment line of printable ASCII, whatever the arguments hold.
  for (char& c : command) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  const bool virtualClock = opt.runner.clock == host::ClockMode::Virtual;
  std::string clock = virtualClock ? "the virtual clock" : "the real clock";
  if (virtualClock && opt.runner.busTimedScans) {
    clock += " with bus-timed scans (fixed cost " + std::to_string(opt.runner.scanFixedUs) + " us)";
  } else if (virtualClock) {
    clock += " with scans of " + std::to_string(opt.runner.scanMs) + " ms";
  }
  std::vector<std::string> notes = {
      "A live session recorded by qelo-sim on " + std::string(when) + ",",
      "on " + clock + ", from the command",
      "  " + command,
      "Serial lines are timed at the start of the scan cycle that read their end, HTTP requests",
      "at the scan before the one that read their last byte, actions when the twin carried them",
      "out. Replayed on the virtual clock (qelo-sim --scenario FILE) with the same machine, scan",
      "options and a settings store as this session found it (" + host::kvDirectory() + "),",
      "it gives the trend of the session when that ran on the virtual clock with bus-timed scans.",
      "A replay checks its store against the records below and warns when they differ.",
  };
  for (const std::string& n : twin::storeNotes(host::kvDirectory())) notes.push_back(n);
  return notes;
}

int refuse(const std::string& error) {
  std::fprintf(stderr, "qelo-sim: %s\n", error.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  twin::Options opt;
  std::string error;
  if (!twin::parseOptions(argc, argv, &opt, &error)) {
    std::fprintf(stderr, "qelo-sim: %s\nqelo-sim --help lists the options.\n", error.c_str());
    return 2;
  }
  if (opt.help) {
    std::fputs(twin::usage().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("qelo-sim build %s\n", QELO_BUILD_ID);
    return 0;
  }
  installSignalHandlers();
  if (opt.campaign) {
    std::ofstream out(opt.campaignOut, std::ios::binary | std::ios::trunc);
    // A campaign given a machine plays on it; otherwise it draws one.
    out << twin::safety::campaignScenario(opt.campaignSeed, opt.campaignHours, opt.campaignSettings,
                                          opt.machine.empty());
    if (!out.flush()) return refuse("--campaign-out " + opt.campaignOut + ": cannot write it");
    std::fprintf(stderr, "[campaign] seed %llu, %g h of controller time, scenario in %s\n",
                 static_cast<unsigned long long>(opt.campaignSeed), opt.campaignHours,
                 opt.campaignOut.c_str());
  }

  // Everything that can be refused is checked before the controller starts.
  FreshStore freshStore;
  if (!prepareStore(opt, &freshStore, &error)) return refuse(error);
  twin::MachineConfig machine;
  if (!loadMachine(opt, nullptr, &machine, &error)) return refuse(error);
  if (!mapControllerHttp(opt, &error)) return refuse(error);
  std::shared_ptr<host::SerialBackend> port = openSerialPort(opt, &error);
  if (!port) return refuse(error);
  auto serial = std::make_shared<twin::InjectingSerial>(port);
  host::setSerialBackend(serial);

  // The controller's clock takes its mode before the firmware loads: on the virtual clock its
  // time then starts at power-up whatever the loading takes (QEMU's boot for the image), so a
  // timer counted from power-up ends at the same place in the trend for either firmware.
  host::setClockMode(opt.runner.clock);
  // A chosen start of millis() holds from power-up: the firmware's static constructors read it.
  if (opt.millisStartSet) host::setMillis(opt.millisStart);

  const bool target = twin::isTargetFirmware(opt.firmware);
  const std::string fwPath = opt.firmware.empty()       ? twin::defaultFirmwareModulePath()
                             : opt.firmware == "target" ? twin::defaultTargetImagePath()
                                                        : opt.firmware;
  auto fw =
      target ? twin::startTargetFirmware(fwPath, &error) : twin::loadFirmwareModule(fwPath, &error);
  if (!fw) {
    std::fprintf(stderr, "qelo-sim: cannot load the firmware %s: %s\n", fwPath.c_str(),
                 error.c_str());
    return 1;
  }

  twin::Runner runner(*fw, opt.runner);
  // Flat out on the virtual clock a look for a new HTTP connection on every scan would take
  // more wall time than the scan itself; a client waits at most this long for its accept.
  if (opt.runner.clock == host::ClockMode::Virtual && opt.runner.speed <= 0.0) {
    host::setAcceptInterval(100);
  }
  sim::machine().install(machine);
  runner.onPowerOff([]() { sim::machine().powerOff(); });
  runner.onPowerOn([]() { sim::machine().powerOn(); });

  twin::Session session(runner, *fw, serial);
  // A restart clears the controller's own inputs; the sensors behind them are still there.
  runner.onRestart([&session]() {
    sim::machine().publishSensors();
    session.controllerRestarted();
  });
  if (!opt.session.recordPath.empty()) {
    opt.session.recordNotes = recordNotes(opt, argc, argv);
    opt.session.recordMillisStartSet = opt.millisStartSet;
    opt.session.recordMillisStart = opt.millisStart;
  }
  if (!session.prepare(opt.session, &error)) return refuse(error);
  const twin::Scenario* sc = session.scenario();
  if (sc && sc->machine) {
    if (!loadMachine(opt, sc, &machine, &error)) return refuse(error);
    sim::machine().install(machine);
  }
  if (!opt.millisStartSet && sc && sc->millisStartSet) host::setMillis(sc->millisStart);
  // On the virtual clock the controller's real-time clock starts at a fixed time, so that the
  // same run gives the same serial transcript; on the real clock it keeps the host's time.
  if (opt.runner.clock == host::ClockMode::Virtual) {
    host::setRtcStart(sc && sc->rtcStartSet ? sc->rtcStartS : machine.rtcStartS);
  }
  gRunner = &runner;
  if (gStopRequested) runner.stop();

  if (!opt.session.controlEndpoint && !sc) {
    std::fprintf(stderr,
                 "[twin] no operator panel: give --control-port N (tools/run-twin.sh gives 8181) "
                 "and open http://127.0.0.1:N/\n");
  }
  std::fprintf(stderr, "[twin] controller starting (%s clock, settings in %s%s)\n",
               opt.runner.clock == host::ClockMode::Virtual ? "virtual" : "real",
               freshStore.dir.empty() ? "" : "a fresh store, ", host::kvDirectory().c_str());
  const int rc = session.run();
  gRunner = nullptr;
  sim::machine().clear();
  return rc;
}
