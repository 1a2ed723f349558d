// qelo-sim's command line: the option table, one check per option, and what options imply.
#include "twin/app/options.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/network.h"
#include "sim/expansion/chain.h"
#include "twin/scenario/actions.h"
#include "twin/files/yaml_schema.h"
#include "twin/safety/campaign.h"

namespace twin {
namespace {

// Setters return nothing, so a bad value leaves them as an exception. CLI::ValidationError derives
// from CLI::ParseError, so what is thrown inside app.parse() is caught in parseOptions and becomes
// its *error text.
[[noreturn]] void refuse(const std::string& message) {
  throw CLI::ValidationError(message);
}

// Accepts the text only when strtod consumes all of it: "1.5" passes, while "1.5x" stops at the x
// and fails. On failure *out keeps the caller's value.
bool parseNumber(const std::string& s, double* out) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The test for an empty string is needed because strtod leaves end at the terminator for "",
  // which would otherwise pass as a valid 0.
  if (s.empty() || *end) return false;
  *out = v;
  return true;
}

bool parseUnsigned(const std::string& s, uint64_t max, uint64_t* out) {
  // strtoull accepts a minus sign and wraps the value round, so "-1" would read as
  // 18446744073709551615. The sign is therefore refused before the conversion.
  if (s.empty() || s[0] == '-') return false;
  char* end = nullptr;
  // The fixed base 10 keeps a leading zero from meaning octal: "010" is 10, not 8.
  const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  // Fractions end here too, as "2.5" stops at the point. max is inclusive: with 65535 as the
  // limit, port 65535 passes and 65536 does not.
  if (*end || v > max) return false;
  *out = v;
  return true;
}

// Returns only for a valid value, since refuse() throws. Callers can therefore cast the result to
// any type that holds max without a check of their own.
uint64_t unsignedOr(const std::string& s, uint64_t max, const char* message) {
  uint64_t u = 0;
  if (!parseUnsigned(s, max, &u)) refuse(message);
  return u;
}

// A duration as scenario files write it: a number of ms, or a number with ms, s, min or h.
uint64_t durationMsOr(const std::string& v, const char* message) {
  uint64_t ms = 0;
  std::string why;
  // Wrapping the text as a JSON string lets the scenario files' own parser read it. The parser's
  // reason in why is dropped in favour of the caller's message, which names the option.
  if (v.empty() || !parseDuration(nlohmann::json(v), &ms, &why)) refuse(message);
  return ms;
}

// ---------------------------------------------------------------- one step per option

void setClock(Options& o, const std::string& v) {
  // Only the choice is stored here. Whether it agrees with --speed, --pace or --hold-port is
  // decided in settleDefaults, because those may come later on the command line.
  if (v == "real") {
    o.runner.clock = host::ClockMode::Real;
  } else if (v == "virtual") {
    o.runner.clock = host::ClockMode::Virtual;
  } else {
    refuse("--clock takes real or virtual, not '" + v + "'");
  }
}

void setPace(Options& o, const std::string& v) {
  if (v == "host") {
    o.runner.pace = Pace::Host;
  } else if (v == "controller") {
    o.runner.pace = Pace::Controller;
  } else {
    refuse("--pace takes host or controller, not '" + v + "'");
  }
}

void setSpeed(Options& o, const std::string& v) {
  double d = 0;
  // 0 is a valid speed and means as fast as possible. That a speed needs the virtual clock is
  // checked later, in settleDefaults.
  if (!parseNumber(v, &d) || d < 0) refuse("--speed takes a number of 0 or more");
  o.runner.speed = d;
}

void setScanMs(Options& o, const std::string& v) {
  if (v == "bus") {
    // Only the flag changes and scanMs keeps its value. settleDefaults refuses the flag when the
    // clock turns out to be real.
    o.runner.busTimedScans = true;
    return;
  }
  const char* message = "--scan-ms takes a duration from 1 ms to 60 s (10, 10ms, 0.5s), or bus";
  const uint64_t u = durationMsOr(v, message);
  // The limit applies after conversion to ms: 0.5s becomes 500 and passes, 2min becomes 120000 and
  // is refused. It also guarantees that the cast to 32 bits loses nothing.
  if (u == 0 || u > 60000) refuse(message);
  o.runner.scanMs = static_cast<uint32_t>(u);
}

void setScanFixedUs(Options& o, const std::string& v) {
  const char* message =
      "--scan-fixed-us takes a duration from 1 us to 60 s: a number of us, or with a unit "
      "(us, ms, s, min, h)";
  uint64_t us = 0;
  // Scenario durations have no us unit, so the suffix is recognised here. The size test asks for
  // at least one character in front of it, so a lone "us" is not cut down to an empty number.
  const bool micro = v.size() > 2 && v.compare(v.size() - 2, 2, "us") == 0;
  double d = 0;
  // A bare number has to be caught before durationMsOr, which would take it as ms. So 500 and
  // 500us both give 500 us, while 2ms is not a plain number and takes the other branch: 2 * 1000 =
  // 2000 us. A bare 0.5 is a number too, but unsignedOr then refuses it as not whole.
  if (micro || parseNumber(v, &d)) {
    us = unsignedOr(micro ? v.substr(0, v.size() - 2) : v, 60000000, message);
  } else {
    us = durationMsOr(v, message) * 1000;
  }
  // Both branches meet here, so the range holds whatever the unit: 1min gives exactly 60000000 and
  // passes, 2min gives 120000000 and is refused.
  if (us == 0 || us > 60000000) refuse(message);
  o.runner.scanFixedUs = static_cast<uint32_t>(us);
}

void setMillisStart(Options& o, const std::string& v) {
  o.millisStart = static_cast<uint32_t>(
      unsignedOr(v, 0xFFFFFFFFull, "--millis-start takes a whole number from 0 to 4294967295"));
  // millisStart is 0 by default and 0 may also be asked for, so this flag is what tells the two
  // apart.
  o.millisStartSet = true;
}

void setSerial(Options& o, const std::string& v) {
  // The value is kept as text, so this test is what limits the serial field to the three words.
  if (v != "stdio" && v != "pty" && v != "none") {
    refuse("--serial takes stdio, pty or none, not '" + v + "'");
  }
  o.serial = v;
}

void setKvDir(Options& o, const std::string& v) {
  if (v.empty()) refuse("--kv-dir needs a directory");
  o.kvDir = v;
  // Naming a directory sets the flag even when it is the default one, so --kv-dir kvstore makes a
  // scenario use ./kvstore instead of a fresh store.
  o.kvDirSet = true;
}

void setHttp(Options& o, const std::string& v) {
  host::HostEndpoint ep;
  std::string why;
  if (!host::parseHostEndpoint(v, &ep, &why)) refuse("--http: " + why);
  o.httpAddress = ep.address;
  o.httpPort = ep.port;
  // Tells an address that was given from an equal default: a given one that cannot be served stops
  // the twin, whereas the default gives way to a free port.
  o.httpSet = true;
}

void setRunFor(Options& o, const std::string& v) {
  // 0 is accepted and means the same as leaving the option out: run until stopped.
  o.runForMs = durationMsOr(
      v, "--run-for takes a duration: a number of ms, or with a unit (90s, 15min, 2h)");
}

void setExpansions(Options& o, const std::string& v) {
  // The parsed layout only proves that the text is valid. It is dropped, and the text itself is
  // what Options keeps.
  sim::ExpansionLayout layout;
  std::string why;
  if (!sim::parseExpansionLayout(v, &layout, &why)) refuse("--expansions: " + why);
  o.expansions = v;
}

void setTrendPeriod(Options& o, const std::string& v) {
  const char* message = "--trend-period takes a duration above 0, such as 500 or 1s";
  o.session.trendPeriodMs = durationMsOr(v, message);
  // Testing after the assignment does no harm: the refusal throws, and parseOptions then discards
  // the whole Options object.
  if (o.session.trendPeriodMs == 0) refuse(message);
}

void setPlotStations(Options& o, const std::string& v) {
  const char* message = "--plot-stations takes station numbers 1 to 4, comma-separated";
  std::vector<int> st;
  // Each pass takes one digit, which a comma or the end must follow, and then steps over the
  // comma. "1,3" gives {1, 3}; "13" is refused because 3 follows the 1 directly. Order and repeats
  // are kept as written.
  for (const char* p = v.c_str(); *p; ++p) {
    if (*p < '1' || *p > '4' || (p[1] != ',' && p[1] != '\0')) refuse(message);
    st.push_back(*p - '0');
    if (p[1] == ',') ++p;
  }
  // An empty value never enters the loop, so it has to be refused here.
  if (st.empty()) refuse(message);
  o.session.plotStations = st;
}

void setControlPort(Options& o, const std::string& v) {
  o.session.controlPort =
      static_cast<int>(unsignedOr(v, 65535, "--control-port takes a port number from 0 to 65535"));
  // Port 0 is a real choice, any free port, so the number cannot say whether the endpoint is
  // wanted. This flag says it.
  o.session.controlEndpoint = true;
}

void setHoldPort(Options& o, const std::string& v) {
  o.session.holdPort =
      static_cast<int>(unsignedOr(v, 65535, "--hold-port takes a port number from 0 to 65535"));
  // As with the control port, the flag and not the number turns the feature on. settleDefaults
  // uses it to insist on the virtual clock.
  o.session.clockHold = true;
}

void setPanelDir(Options& o, const std::string& v) {
  if (v.empty()) refuse("--panel-dir needs a directory");
  o.session.panelDir = v;
  // With this set, settleDefaults refuses the folder unless the control endpoint is on, and does
  // not put the built-in panel folder in its place.
  o.session.panelDirSet = true;
}

// ---------------------------------------------------------------- the option table

using Setter = void (*)(Options&, const std::string&);

// The lambda holds o by reference and set by value, so the Options object must stay where it is
// until app.parse() has run the setters.
void addOption(CLI::App& app, Options& o, const char* name, Setter set, const char* type,
               const char* help) {
  app.add_option_function<std::string>(
         name, [&o, set](const std::string& v) { set(o, v); }, help)
      ->type_name(type);
}

// CLI11 writes the value straight into *target during the parse, with no test here that the file
// exists. An option not given leaves the target as it was.
void addPath(CLI::App& app, const char* name, std::string* target, const char* type,
             const char* help) {
  app.add_option(name, *target, help)->type_name(type);
}

void setCampaign(Options& o, const std::string& v) {
  o.campaign = true;
  o.campaignSeed =
      unsignedOr(v, UINT64_MAX, "--campaign takes a seed, a whole number of 0 or more");
}

void setCampaignHours(Options& o, const std::string& v) {
  double d = 0;
  // Written as !(d > 0) and not d <= 0 so that NaN, which strtod can return and for which every
  // comparison is false, is refused as well.
  if (!parseNumber(v, &d) || !(d > 0) || d > 1000) {
    refuse("--campaign-hours takes a number of hours above 0, at most 1000");
  }
  o.campaignHours = d;
}

void declareOptions(CLI::App& app, Options& o) {
  // This must come before the options are added, because each one copies the defaults at that
  // moment. With TakeLast a repeated option is no error: --speed 1 --speed 5 calls setSpeed with
  // 5.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("--help", "this text");
  app.add_flag_callback(
      "--version", [&o]() { o.version = true; },
      "print the build: the commit this twin is built from");
  addOption(app, o, "--clock", setClock, "real|virtual", "controller clock (default real)");
  addOption(app, o, "--pace", setPace, "host|controller",
            "real clock: scan again at once while work waits (host,\n"
            "default), or make each scan last its bus-timed estimate\n"
            "plus --scan-fixed-us, as on the controller (controller)");
  addOption(app, o, "--speed", setSpeed, "X",
            "virtual clock pace: controller ms per wall ms; 0 runs as fast\n"
            "as possible (default 1 with --clock virtual)");
  addOption(app, o, "--scan-ms", setScanMs, "T|bus",
            "controller time of one scan cycle (virtual clock), or the\n"
            "longest idle wait between scans (real clock); default 10,\n"
            "and on the virtual clock 'bus': each scan lasts as long as\n"
            "its bus traffic would on the controller, plus a fixed cost");
  addOption(app, o, "--scan-fixed-us", setScanFixedUs, "T",
            "fixed cost of a bus-timed scan, in us unless a unit is\n"
            "given (default 1000)");
  addOption(app, o, "--millis-start", setMillisStart, "N",
            "value millis() starts from (to exercise its wrap-around)");
  addOption(app, o, "--serial", setSerial, "stdio|pty|none",
            "USB serial port: standard input and output (default), a\n"
            "pseudo-terminal whose path is logged, or nothing; a\n"
            "pseudo-terminal that cannot be created stops the twin (code 2)");
  addOption(app, o, "--kv-dir", setKvDir, "DIR",
            "directory of the settings store (default ./kvstore; a scenario\n"
            "plays on a fresh store of its own unless this names one),\n"
            "created when missing; one that cannot be created or written\n"
            "stops the twin (code 2)");
  addOption(app, o, "--http", setHttp, "ADDR:PORT",
            "host address and port serving the controller's HTTP port 80\n"
            "(default 127.0.0.1:8080; port 0 picks a free port, logged);\n"
            "one given here that cannot be served stops the twin (code 2),\n"
            "the default gives way to a free port");
  addOption(app, o, "--run-for", setRunFor, "T", "stop after T of controller time");
  addPath(app, "--firmware", &o.firmware, "PATH",
          "firmware module to load (default: beside this program);\n"
          "\"target\" (target/qelo-target.elf beside this program) or an\n"
          ".elf image runs the controller image on an emulated Cortex-M7\n"
          "(qemu-system-arm -M mps2-an500) instead");
  addOption(app, o, "--expansions", setExpansions, "LIST",
            "expansion chain, positions 0 to 4 comma-separated, each\n"
            "analog, digital or none (default analog,analog,digital,digital)");
  addPath(app, "--machine", &o.machine, "FILE",
          "machine file (YAML; default: the default machine,\n"
          "twin/machines/default.yaml shows every key)");
  addPath(app, "--scenario", &o.session.scenarioPath, "FILE",
          "play a scenario (YAML) and stop at its end; implies\n"
          "--clock virtual --speed 0 unless they are given");
  addPath(app, "--junit", &o.session.junitPath, "FILE",
          "write the scenario's expectations and their verdicts as\n"
          "JUnit XML");
  addPath(app, "--record", &o.session.recordPath, "FILE",
          "write this live session as a scenario file: the serial\n"
          "lines, HTTP requests and control actions the controller\n"
          "took, each at its controller time");
  addPath(app, "--trend", &o.session.trendPath, "FILE",
          "write a trend record (CSV) of plant and controller values");
  addOption(app, o, "--trend-period", setTrendPeriod, "T", "its period (default 1s)");
  addPath(app, "--plot", &o.session.plotPath, "FILE",
          "at the end, draw the trend as a PNG with gnuplot");
  addOption(app, o, "--plot-stations", setPlotStations, "LIST",
            "stations to draw, e.g. 1,3 (default all four)");
  addOption(app, o, "--control-port", setControlPort, "N",
            "open the twin's control endpoint on 127.0.0.1:N (0: any\n"
            "free port, printed on standard error); a busy port stops\n"
            "the twin (code 2)");
  addOption(app, o, "--hold-port", setHoldPort, "N",
            "virtual clock: let a driver on 127.0.0.1:N (0: any free\n"
            "port, printed) hold the clock; each line it writes is a\n"
            "controller time in ms the clock runs to and stands on,\n"
            "written back once reached (docs/twin.md)");
  addOption(app, o, "--panel-dir", setPanelDir, "DIR",
            "files the control endpoint serves at / (default: the\n"
            "repository's panel/ folder, when there is one)");
  app.add_flag_callback(
      "--check-safety", [&o]() { o.session.checkSafety = true; },
      "check the safety properties after every scan (docs/safety.md);\n"
      "a violation is reported and the run exits with 1");
  app.add_flag_callback(
      "--stop-on-violation",
      [&o]() {
        // The check is switched on here too, so the option also works without --check-safety.
        o.session.checkSafety = true;
        o.session.stopOnViolation = true;
      },
      "with --check-safety: stop at the first violation");
  addOption(app, o, "--campaign", setCampaign, "SEED",
            "draw a random session of commands and faults from SEED, write\n"
            "it as a scenario file (--campaign-out) and play it with\n"
            "--check-safety (docs/safety.md)");
  addOption(app, o, "--campaign-hours", setCampaignHours, "H",
            "controller hours of a campaign (default 1)");
  addPath(app, "--campaign-out", &o.campaignOut, "FILE",
          "where the campaign's scenario is written (default\n"
          "campaign-SEED.yaml)");
  addPath(app, "--campaign-settings", &o.campaignSettings, "JSON",
          "settings held in force through the campaign, a JSON object\n"
          "such as {\"P1_SETPOINT\":0.2}: sent first, never drawn, and sent\n"
          "again after each store erase (docs/safety.md)");
  app.add_flag_callback(
      "--no-progress", [&o]() { o.session.progress = false; },
      "do not show the controller time reached");
  app.footer(
      "A duration T is written as in scenario files: a number of ms, or a number with ms, s,\n"
      "min or h (90s, 15min). The twin's own messages go to standard error. SIGINT or SIGTERM\n"
      "stop it; the end of standard input only closes the serial port, as unplugging the host\n"
      "would.");
}

// What the options imply for each other once all are read.
bool settleDefaults(const CLI::App& app, Options* o, std::string* error) {
  // The counts tell options that were given from defaults, so this can run only after app.parse().
  // speedSet also turns true further down, when a scenario chooses the speed.
  bool speedSet = app.count("--speed") > 0;
  if (!o->campaign && !o->campaignSettings.empty()) {
    *error = "--campaign-settings goes with --campaign SEED";
    return false;
  }
  // A campaign is turned into a scenario run. With --campaign 7 alone, campaignOut becomes
  // campaign-7.yaml, scenarioPath takes that name, and the steps below then choose the virtual
  // clock, speed 0 and bus-timed scans.
  if (o->campaign) {
    if (!o->session.scenarioPath.empty() || !o->session.recordPath.empty()) {
      *error = "--campaign plays a session of its own: not with --scenario or --record";
      return false;
    }
    // The clock still has its default, real, when --clock is absent, so only a clock that was
    // given may be refused. The scenario step below switches the default to virtual.
    if (app.count("--clock") && o->runner.clock != host::ClockMode::Virtual) {
      *error = "--campaign runs on the virtual clock";
      return false;
    }
    // Bus-timed scans are chosen further down only when --scan-ms is absent, so even --scan-ms bus
    // is refused here.
    if (app.count("--scan-ms")) {
      *error = "--campaign runs with bus-timed scans: not with --scan-ms";
      return false;
    }
    std::string why;
    if (!o->campaignSettings.empty() &&
        !twin::safety::validCampaignSettings(o->campaignSettings, &why)) {
      *error = "--campaign-settings " + why;
      return false;
    }
    if (o->campaignOut.empty())
      o->campaignOut = "campaign-" + std::to_string(o->campaignSeed) + ".yaml";
    // Must happen before the scenario test below, which is how a campaign gets its clock and
    // speed.
    o->session.scenarioPath = o->campaignOut;
    o->session.checkSafety = true;
  }
  if (!o->session.scenarioPath.empty()) {
    // A scenario runs on the virtual clock as fast as the machine allows, unless told otherwise.
    if (!app.count("--clock")) o->runner.clock = host::ClockMode::Virtual;
    if (!speedSet) {
      o->runner.speed = 0.0;
      speedSet = true;
    }
  }
  // Read only now, because the scenario step above may have changed the clock. The checks below
  // that depend on the clock use this value.
  const bool virtualClock = o->runner.clock == host::ClockMode::Virtual;
  // Asks the command line and not speedSet, which a scenario sets by itself: --scenario f.yaml
  // --clock real must not be refused for a speed nobody gave.
  if (app.count("--speed") && !virtualClock) {
    *error =
        "--speed paces the virtual clock, and the real clock runs at wall time: give "
        "--clock virtual as well";
    return false;
  }
  // Reached with the virtual clock but neither a scenario nor --speed: a live session then runs at
  // wall pace, 1 controller ms per wall ms.
  if (!speedSet && virtualClock) o->runner.speed = 1.0;
  if (!app.count("--scan-ms") && virtualClock) o->runner.busTimedScans = true;
  if (o->runner.busTimedScans && !virtualClock) {
    *error = "--scan-ms bus needs the virtual clock";
    return false;
  }
  if (o->runner.pace == Pace::Controller && virtualClock) {
    *error = "--pace controller needs the real clock (the virtual clock gives bus-timed scans)";
    return false;
  }
  if (o->session.clockHold && !virtualClock) {
    *error = "--hold-port holds the virtual clock: give --clock virtual";
    return false;
  }
  // A campaign does not get this far with --record, as it was refused above, so the message only
  // has to speak of a scenario that was given.
  if (!o->session.recordPath.empty() && !o->session.scenarioPath.empty()) {
    *error = "--record writes a live session as a scenario; a scenario played is its own record";
    return false;
  }
  o->session.runForMs = o->runForMs;
  if (o->session.panelDirSet && !o->session.controlEndpoint) {
    *error = "--panel-dir is served by the control endpoint: give --control-port too";
    return false;
  }
#ifdef QELO_PANEL_DIR
  struct stat st;
  // The built-in folder is used only if it exists on this host. When it does not, panelDir keeps
  // its value and no error is raised, unlike for a folder the user names.
  if (!o->session.panelDirSet && stat(QELO_PANEL_DIR, &st) == 0 && S_ISDIR(st.st_mode)) {
    o->session.panelDir = QELO_PANEL_DIR;
  }
#endif
  return true;
}

// An option name the table does not hold, named with the nearest one that it does.
bool unknownOption(const CLI::App& app, int argc, char** argv, std::string* error) {
  std::vector<std::string> known;
  // The names come from the parser itself, so an option added to the table is known here without a
  // second list to keep up.
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& name : opt->get_lnames()) known.push_back("--" + name);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Values are passed over by their form alone: "10" and "-5" do not start with two dashes. A
    // bare "--" is too short to be a name.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
    // Cuts off an attached value, so --sped=2 is looked up and reported as --sped.
    const std::string name = arg.substr(0, arg.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    *error = "unknown option " + name;
    const std::string nearest = yaml::nearest(name, known);
    if (!nearest.empty()) *error += "; did you mean " + nearest + "?";
    return true;
  }
  return false;
}

}  // namespace

std::string usage() {
  Options o;
  CLI::App app("Runs the controller firmware on this host against a simulated machine.",
               "qelo-sim");
  // The table needs an Options object to bind to. Nothing is parsed here, so no setter runs and o
  // is simply dropped.
  declareOptions(app, o);
  return app.help();
}

bool parseOptions(int argc, char** argv, Options* out, std::string* error) {
  Options o;
  CLI::App app("Runs the controller firmware on this host against a simulated machine.",
               "qelo-sim");
  declareOptions(app, o);
  // Done before app.parse() so that the message can suggest the nearest name. An unknown option is
  // therefore reported even when --help is also given.
  if (unknownOption(app, argc, argv, error)) return false;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so its catch has to stand first. Only the help flag
    // reaches *out; the other options read are dropped and settleDefaults does not run.
    out->help = true;
    return true;
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  // *out is assigned only once this has passed, so a failed call leaves the caller's options
  // untouched.
  if (!settleDefaults(app, &o, error)) return false;
  *out = o;
  return true;
}

}  // namespace twin
