// qelo-record: runs a commissioning plan on a controller (its HTTP endpoint or its USB serial
// port) and records what the controller reports, for the fit of the plant (docs/commissioning.md).
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "commission/lib/plan.h"
#include "commission/record/link.h"
#include "commission/record/recorder.h"

namespace {

void onSignal(int sig) {
  record::stopSignal.store(sig);
}

// The plan's lines for the station the run is on; false naming the file's line when a line
// would lose a key on the way (it holds the station's own key beside station 1's).
bool forStation(commission::Plan* plan, int station, const std::string& path, std::string* error) {
  for (commission::PlanLine& l : plan->lines) {
    const std::string moved = commission::lineForStation(l.line, station);
    const auto a = nlohmann::ordered_json::parse(l.line, nullptr, false);
    const auto b = nlohmann::ordered_json::parse(moved, nullptr, false);
    if (a.size() != b.size()) {
      *error = path + ": line " + std::to_string(l.fileLine) + ": for station " +
               std::to_string(station) + " the line would set a key twice: " + l.line;
      return false;
    }
    l.line = moved;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  record::Options o;
  CLI::App app{
      "Runs a commissioning plan on a controller and records what it reports (CSV).\n"
      "It sends nothing but the plan's lines and report requests."};
  app.set_help_flag("--help", "this text");
  app.add_option("--controller", o.controller,
                 "the controller: http://HOST[:PORT] (its HTTP endpoint /json) or serial:DEVICE "
                 "(its USB serial port at 115200 8N1, e.g. serial:/dev/ttyACM0)")
      ->required();
  app.add_option("--plan", o.planPath, "the plan (YAML: timed 'send' lines, 'end', 'name')")
      ->required();
  app.add_option("--out", o.outPath, "the recording to write (CSV)");
  app.add_option("--station", o.station,
                 "run the plan (written for station 1) on station N: every key of station 1 and "
                 "an 'axis' of 1 become station N's (default 1)")
      ->check(CLI::Range(1, 4));
  app.add_option("--clock-hold", o.hold,
                 "HOST:PORT of a twin's clock hold (qelo-sim --hold-port): drive its clock, so "
                 "the plan runs as fast as the twin can and the times are controller times");
  app.add_option("--rate", o.rateHz,
                 "polls of the operating report per second (default 10, at most 10)")
      ->check(CLI::Range(0.01, 10.0));
  app.add_option("--timeout", o.timeoutMs, "ms to wait for one reply (default 1000)")
      ->check(CLI::Range(10, 60000));
  app.add_option("--start-wait", o.startWaitMs,
                 "ms to wait for the controller's first answer before giving up (default 10000)")
      ->check(CLI::Range(0, 600000));
  app.add_flag("--dry-run", o.dryRun, "print the lines it would send and the polls; send nothing");
  app.footer(
      "Exit status: 0 when the plan ran to its end (gaps included), 1 when it could not start "
      "(nothing sent), 2 for bad options or a bad plan, 128 + signal when stopped by SIGINT or "
      "SIGTERM (the recording then ends with '# t=... end interrupted').");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      std::fputs(app.help().c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "qelo-record: %s\nqelo-record --help lists the options.\n", e.what());
    return 2;
  }
  if (!o.dryRun && o.outPath.empty()) {
    std::fprintf(stderr, "qelo-record: --out is required (or --dry-run)\n");
    return 2;
  }
  commission::Plan plan;
  std::string error;
  if (!record::openLink(o.controller, &error)) {
    std::fprintf(stderr, "qelo-record: %s\n", error.c_str());
    return 2;
  }
  if (!commission::loadPlan(o.planPath, &plan, &error) ||
      !forStation(&plan, o.station, o.planPath, &error)) {
    std::fprintf(stderr, "qelo-record: %s\n", error.c_str());
    return 2;
  }
  if (o.dryRun) {
    record::dryRun(o, plan, stdout);
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait returns at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return record::runRecording(o, plan);
}
