// qelo-record: runs a commissioning plan on a controller (its HTTP endpoint or its USB serial
// port) and records what the controller reports, for the fit of the plant (docs/commissioning.md).
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "commission/lib/command_line.h"
#include "commission/lib/plan.h"
#include "commission/record/link.h"
#include "commission/record/recorder.h"

namespace {

// Does no more than store the signal's number, as little else may be done inside a signal handler;
// stopping is left to the code that reads stopSignal.
void onSignal(int sig) {
  record::stopSignal.store(sig);
}

int refuse(const std::string& why) {
  return commission::refuse("qelo-record", why);
}

// The plan's lines for the station the run is on; false naming the file's line when a line
// would lose a key on the way (it holds the station's own key beside station 1's).
bool forStation(commission::Plan* plan, int station, const std::string& path, std::string* error) {
  // Lines are replaced in place, so after a failure the earlier ones are already rewritten and the
  // plan must not be run; main refuses it then.
  for (commission::PlanLine& l : plan->lines) {
    const std::string moved = commission::lineForStation(l.line, station);
    const auto a = nlohmann::ordered_json::parse(l.line, nullptr, false);
    const auto b = nlohmann::ordered_json::parse(moved, nullptr, false);
    // A parsed object holds a key once, so two keys that became the same one show up as a smaller
    // size. For station 2, a line with Pressure1_SETPOINT and Pressure2_SETPOINT goes from two
    // keys to one and is refused, instead of silently dropping a value.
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
  CLI::App app(
      "Runs a commissioning plan on a controller and records what it reports (CSV). It\n"
      "sends nothing but the plan's lines and report requests.",
      "qelo-record");
  app.set_help_flag("--help", "this text");
  app.add_option("--controller", o.controller,
                 "the controller's HTTP endpoint (/json; port 80 unless\n"
                 "given), or its USB serial port at 115200 8N1, e.g.\n"
                 "serial:/dev/ttyACM0 or a twin's --serial pty")
      ->type_name("http://HOST[:PORT]|serial:DEVICE")
      ->required();
  app.add_option("--plan", o.planPath,
                 "the plan: YAML of timed 'send' lines, 'end' and 'name'\n"
                 "(docs/commissioning/ holds the commissioning plans)")
      ->type_name("PLAN.yaml")
      ->required();
  app.add_option("--out", o.outPath, "the recording to write (CSV)")->type_name("REC.csv");
  app.add_option("--station", o.station,
                 "run the plan, written for station 1, on station N: every\n"
                 "key of station 1 and an 'axis' of 1 become station N's\n"
                 "(default 1)")
      ->type_name("N");
  app.add_option("--clock-hold", o.hold,
                 "a twin's clock hold (qelo-sim --hold-port): the recorder\n"
                 "drives the twin's clock, so the plan runs as fast as the\n"
                 "twin can and every time is controller time")
      ->type_name("HOST:PORT");
  app.add_option("--rate", o.rateHz,
                 "polls of the operating report per second (default 10,\n"
                 "at most 10)")
      ->type_name("HZ");
  app.add_option("--timeout", o.timeoutMs, "wait for one reply, in ms (default 1000)")
      ->type_name("MS");
  app.add_option("--start-wait", o.startWaitMs,
                 "wait for the controller's first answer, in ms, before\n"
                 "giving up with nothing sent (default 10000)")
      ->type_name("MS");
  app.add_flag("--dry-run", o.dryRun, "print the lines it would send and the polls; send nothing");
  app.footer(
      "Exit status: 0 when the plan ran to its end (gaps included), 1 when it could not\n"
      "start (nothing sent), 2 for bad options or a bad plan, 128 + the signal when SIGINT\n"
      "or SIGTERM stopped it (the recording then ends with '# t=... end interrupted').");
  int status = 0;
  if (!commission::parseCommandLine(app, argc, argv, &status)) return status;
  // The first option out of range gives the message, and null means all are in range. The rate is
  // tested as "not within" because a NaN fails both comparisons and is refused this way, while
  // "below or above" would let it through. Its limits are one poll in 100 s and one in 100 ms.
  const char* range =
      o.station < 1 || o.station > 4                ? "--station takes a station, 1 to 4"
      : !(o.rateHz >= 0.01 && o.rateHz <= 10)       ? "--rate takes polls per second, 0.01 to 10"
      : o.timeoutMs < 10 || o.timeoutMs > 60000     ? "--timeout takes 10 to 60000 ms"
      : o.startWaitMs < 0 || o.startWaitMs > 600000 ? "--start-wait takes 0 to 600000 ms"
                                                    : nullptr;
  if (range) return refuse(std::string(range) + "\nqelo-record --help lists the options.");
  // Checked here and not marked as required in the parser, because a dry run does without it.
  if (!o.dryRun && o.outPath.empty()) return refuse("--out is required (or --dry-run)");
  commission::Plan plan;
  std::string error;
  // Opened only to check the form of --controller and dropped at once. No connection is made for
  // this, so a controller that is still off does not fail here.
  if (!record::openLink(o.controller, &error)) return refuse(error);
  // The order matters: forStation needs the loaded plan, and || skips it when loading failed, so
  // `error` keeps the loader's message.
  if (!commission::loadPlan(o.planPath, &plan, &error) ||
      !forStation(&plan, o.station, o.planPath, &error)) {
    return refuse(error);
  }
  // Comes after all the checks, so a dry run refuses a bad option, address or plan just as a real
  // run does, and ends before any signal handling is changed.
  if (o.dryRun) {
    record::dryRun(o, plan, stdout);
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  // No further signals are blocked while the handler runs.
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait returns at once
  // Installed before the recording starts, so that a signal arriving early in the run is stored in
  // stopSignal and does not kill the process outright.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Writing to a connection the other side has closed would otherwise end the process; ignored,
  // the write fails with EPIPE and can be handled as an error.
  std::signal(SIGPIPE, SIG_IGN);
  return record::runRecording(o, plan);
}
