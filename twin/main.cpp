// qelo-sim: the controller firmware on this host, against the simulated machine.
#include <csignal>
#include <cstdio>

#include "platform/host/clock.h"
#include "platform/host/network.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "twin/firmware.h"
#include "twin/injecting_serial.h"
#include "twin/machine_config.h"
#include "twin/session.h"
#include "twin/options.h"
#include "twin/runner.h"

namespace {

twin::Runner* gRunner = nullptr;
volatile sig_atomic_t gStopRequested = 0;

// May run at any point after sigaction, also before the runner exists. The flag records such an
// early signal, and main looks at it once gRunner is set.
void onSignal(int) {
  gStopRequested = 1;
  if (gRunner) gRunner->stop();
}

}  // namespace

int main(int argc, char** argv) {
  twin::Options opt;
  std::string error;
  // Exit code 2 stands for bad options or input files, 1 for a serial port or firmware that could
  // not be set up.
  if (!twin::parseOptions(argc, argv, &opt, &error)) {
    std::fprintf(stderr, "qelo-sim: %s\n\n%s", error.c_str(), twin::usage());
    return 2;
  }
  if (opt.help) {
    std::fputs(twin::usage(), stdout);
    return 0;
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Writing to a closed socket or pipe now fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  host::setKvDirectory(opt.kvDir);

  // The machine first, so a bad machine file stops the twin before anything starts.
  twin::MachineConfig machine;
  if (!opt.machine.empty() && !twin::loadMachineConfig(opt.machine, &machine, &error)) {
    std::fprintf(stderr, "qelo-sim: %s\n", error.c_str());
    return 2;
  }
  // Parsed after the machine file and into the same layout, so the command line wins over the
  // file.
  if (!opt.expansions.empty() &&
      !sim::parseExpansionLayout(opt.expansions, &machine.layout, &error)) {
    std::fprintf(stderr, "qelo-sim: --expansions: %s\n", error.c_str());
    return 2;
  }

  std::shared_ptr<host::SerialBackend> port;
  host::HostEndpoint http;
  http.address = opt.httpAddress;
  http.port = opt.httpPort;
  host::mapControllerPort(80, http);
  host::setNetworkLog(true);
  if (opt.serial == "stdio") {
    port = host::makeStdioSerial();
  } else if (opt.serial == "pty") {
    std::string path;
    port = host::makePtySerial(&path);
    if (!port) {
      std::fprintf(stderr, "qelo-sim: cannot create a pseudo-terminal\n");
      return 1;
    }
    std::fprintf(stderr, "[twin] USB serial port on %s\n", path.c_str());
  } else {
    auto none = std::make_shared<host::MemorySerial>();
    // The firmware still gets a serial backend with "none", but one that is marked closed.
    none->setOpen(false);
    port = none;
  }
  auto serial = std::make_shared<twin::InjectingSerial>(port);
  host::setSerialBackend(serial);

  const std::string fwPath =
      opt.firmware.empty() ? twin::defaultFirmwareModulePath() : opt.firmware;
  auto fw = twin::loadFirmwareModule(fwPath, &error);
  if (!fw) {
    std::fprintf(stderr, "qelo-sim: cannot load the firmware %s: %s\n", fwPath.c_str(),
                 error.c_str());
    return 1;
  }

  twin::Runner runner(*fw, opt.runner);
  // Set only on request; the separate flag lets 0 count as a given value.
  if (opt.millisStartSet) host::setMillis(opt.millisStart);
  sim::machine().install(machine);
  // A restart clears the controller's own inputs; the sensors behind them are still there.
  runner.onRestart([]() { sim::machine().publishSensors(); });
  runner.onPowerOff([]() { sim::machine().powerOff(); });
  runner.onPowerOn([]() { sim::machine().powerOn(); });

  // The session shares the serial wrapper that was made the host's backend above, so both work on
  // the same port.
  twin::Session session(runner, *fw, serial);
  if (!session.prepare(opt.session, &error)) {
    std::fprintf(stderr, "qelo-sim: %s\n", error.c_str());
    return 2;
  }
  gRunner = &runner;
  // Catches a signal that came before gRunner was set. With the pointer assigned first, a signal
  // landing between the two lines calls stop() itself, so none is lost.
  if (gStopRequested) runner.stop();

  std::fprintf(stderr, "[twin] controller starting (%s clock, settings in %s)\n",
               opt.runner.clock == host::ClockMode::Virtual ? "virtual" : "real",
               host::kvDirectory().c_str());
  const int rc = session.run();
  // Cleared while the runner still exists, so a late signal cannot reach a destroyed object.
  gRunner = nullptr;
  sim::machine().clear();
  return rc;
}
