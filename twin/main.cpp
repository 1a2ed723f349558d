// qelo-sim: the controller firmware on this host, against the simulated machine.
#include <csignal>
#include <cstdio>

#include "platform/host/clock.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"
#include "sim/expansion/chain.h"
#include "sim/motion/motion_machine.h"
#include "twin/firmware.h"
#include "twin/options.h"
#include "twin/runner.h"

namespace {

twin::Runner* gRunner = nullptr;
volatile sig_atomic_t gStopRequested = 0;

void onSignal(int) {
  gStopRequested = 1;
  if (gRunner) gRunner->stop();
}

}  // namespace

int main(int argc, char** argv) {
  twin::Options opt;
  std::string error;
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
  std::signal(SIGPIPE, SIG_IGN);

  host::setKvDirectory(opt.kvDir);
  if (opt.serial == "stdio") {
    host::setSerialBackend(host::makeStdioSerial());
  } else if (opt.serial == "pty") {
    std::string path;
    auto pty = host::makePtySerial(&path);
    if (!pty) {
      std::fprintf(stderr, "qelo-sim: cannot create a pseudo-terminal\n");
      return 1;
    }
    host::setSerialBackend(pty);
    std::fprintf(stderr, "[twin] USB serial port on %s\n", path.c_str());
  } else {
    auto none = std::make_shared<host::MemorySerial>();
    none->setOpen(false);
    host::setSerialBackend(none);
  }

  const std::string fwPath =
      opt.firmware.empty() ? twin::defaultFirmwareModulePath() : opt.firmware;
  auto fw = twin::loadFirmwareModule(fwPath, &error);
  if (!fw) {
    std::fprintf(stderr, "qelo-sim: cannot load the firmware %s: %s\n", fwPath.c_str(),
                 error.c_str());
    return 1;
  }

  sim::installExpansionChain(opt.expansions, &error);
  twin::Runner runner(*fw, opt.runner);
  if (opt.millisStartSet) host::setMillis(opt.millisStart);
  gRunner = &runner;
  if (gStopRequested) runner.stop();
  sim::installDefaultMotionMachine();

  std::fprintf(stderr, "[twin] controller starting (%s clock, settings in %s)\n",
               opt.runner.clock == host::ClockMode::Virtual ? "virtual" : "real",
               host::kvDirectory().c_str());
  runner.start();
  if (opt.runForMs) {
    runner.runFor(opt.runForMs);
  } else {
    runner.runForever();
  }
  std::fprintf(stderr, "[twin] stopped at %llu ms of controller time\n",
               static_cast<unsigned long long>(host::nowMs()));
  gRunner = nullptr;
  return 0;
}
