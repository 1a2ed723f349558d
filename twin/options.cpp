/*
 * Turns the command line into one Options value, or into a single error message. parseOptions
 * first walks the arguments, checking each value as it comes and noting which of clock, speed and
 * scan time were given. Only after that loop does it fill in the defaults that depend on other
 * options, so the order of options on the command line does not affect them. The result is built
 * in a local copy and handed over at the very end, which leaves the caller's Options untouched on
 * failure.
 */
#include "twin/options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

#include "platform/host/network.h"
#include "sim/expansion/chain.h"
#include "twin/actions.h"

namespace twin {
namespace {

// The whole text has to be a number: "1.5x" fails because strtod stops at the x. Empty text needs
// its own test, since strtod then stops at the terminator, which looks like a full match.
bool parseNumber(const char* s, double* out) {
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (!s[0] || *end) return false;
  *out = v;
  return true;
}

// Decimal digits up to max. The minus sign is refused up front because strtoull accepts it and
// wraps, turning "-1" into the largest value. Callers that narrow the result pass a max that fits
// the smaller type, so their casts lose nothing.
bool parseUnsigned(const char* s, uint64_t max, uint64_t* out) {
  if (!s[0] || s[0] == '-') return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (*end || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

// The defaults named in this text are typed by hand: changing one in the code means changing it
// here too.
const char* usage() {
  return "Usage: qelo-sim [options]\n"
         "Runs the controller firmware on this host against a simulated machine.\n"
         "\n"
         "  --clock real|virtual   controller clock (default real)\n"
         "  --speed X              virtual clock pace: controller ms per wall ms; 0 runs as fast\n"
         "                         as possible (default 1 with --clock virtual)\n"
         "  --scan-ms N|bus        controller time of one scan cycle (virtual clock), or the\n"
         "                         longest idle wait between scans (real clock); default 10,\n"
         "                         and on the virtual clock 'bus': each scan lasts as long as\n"
         "                         its bus traffic would on the controller, plus a fixed cost\n"
         "  --scan-fixed-us N      fixed cost of a bus-timed scan (default 1000)\n"
         "  --millis-start N       value millis() starts from (to exercise its wrap-around)\n"
         "  --serial stdio|pty|none  USB serial port: standard input and output (default), a\n"
         "                         pseudo-terminal whose path is logged, or nothing\n"
         "  --kv-dir DIR           directory of the settings store (default ./kvstore)\n"
         "  --http ADDR:PORT       host address and port serving the controller's HTTP port 80\n"
         "                         (default 127.0.0.1:8080; port 0 picks a free port, logged)\n"
         "  --run-for MS           stop after MS of controller time\n"
         "  --firmware PATH        firmware module to load (default: beside this program)\n"
         "  --expansions LIST      expansion chain, positions 0 to 4 comma-separated, each\n"
         "                         analog, digital or none (default "
         "analog,analog,digital,digital)\n"
         "  --machine FILE         machine file (YAML; default: the default machine,\n"
         "                         twin/machines/default.yaml shows every key)\n"
         "  --scenario FILE        play a scenario (YAML) and stop at its end; implies\n"
         "                         --clock virtual --speed 0 unless they are given\n"
         "  --trend FILE           write a trend record (CSV) of plant and controller values\n"
         "  --trend-period T       its period, in ms or with a unit (\"1s\"); default 1s\n"
         "  --plot FILE            at the end, draw the trend as a PNG with gnuplot\n"
         "  --plot-stations LIST   stations to draw, e.g. 1,3 (default all four)\n"
         "  --control-port N       open the twin's control endpoint on 127.0.0.1:N (0: any\n"
         "                         free port, printed on standard error)\n"
         "  --no-progress          do not show the controller time reached\n"
         "  --help                 this text\n"
         "\n"
         "The twin's own messages go to standard error. SIGINT or SIGTERM stop it; the end of\n"
         "standard input only closes the serial port, as unplugging the host would.\n";
}

bool parseOptions(int argc, char** argv, Options* out, std::string* error) {
  // Values start at 1 and run to 20, which keeps them apart from what getopt_long itself returns:
  // -1 at the end and '?' (63) for an error.
  enum {
    kClock = 1,
    kSpeed,
    kScan,
    kMillis,
    kSerial,
    kKv,
    kRunFor,
    kFirmware,
    kExpansions,
    kHelp,
    kHttp,
    kScanFixed,
    kMachine,
    kScenario,
    kTrend,
    kTrendPeriod,
    kPlot,
    kPlotStations,
    kControlPort,
    kNoProgress,
  };
  // With a null flag pointer, getopt_long returns the last field of the matching entry. The
  // all-zero entry ends the table and has to stay last.
  static const option longOpts[] = {
      {"clock", required_argument, nullptr, kClock},
      {"speed", required_argument, nullptr, kSpeed},
      {"scan-ms", required_argument, nullptr, kScan},
      {"millis-start", required_argument, nullptr, kMillis},
      {"serial", required_argument, nullptr, kSerial},
      {"kv-dir", required_argument, nullptr, kKv},
      {"run-for", required_argument, nullptr, kRunFor},
      {"firmware", required_argument, nullptr, kFirmware},
      {"expansions", required_argument, nullptr, kExpansions},
      {"http", required_argument, nullptr, kHttp},
      {"help", no_argument, nullptr, kHelp},
      {"scan-fixed-us", required_argument, nullptr, kScanFixed},
      {"machine", required_argument, nullptr, kMachine},
      {"scenario", required_argument, nullptr, kScenario},
      {"trend", required_argument, nullptr, kTrend},
      {"trend-period", required_argument, nullptr, kTrendPeriod},
      {"plot", required_argument, nullptr, kPlot},
      {"plot-stations", required_argument, nullptr, kPlotStations},
      {"control-port", required_argument, nullptr, kControlPort},
      {"no-progress", no_argument, nullptr, kNoProgress},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  // These tell a value the user gave from a default that happens to be equal.
  bool speedSet = false, clockSet = false, scanSet = false;
  // getopt keeps its position in globals, so it is reset to let parseOptions run more than once in
  // a process. opterr = 0 stops getopt from printing its own messages; the caller reports *error
  // instead.
  optind = 1;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "", longOpts, nullptr)) != -1) {
    uint64_t u = 0;
    double d = 0;
    switch (c) {
      case kClock:
        clockSet = true;
        if (!std::strcmp(optarg, "real")) {
          o.runner.clock = host::ClockMode::Real;
        } else if (!std::strcmp(optarg, "virtual")) {
          o.runner.clock = host::ClockMode::Virtual;
        } else {
          *error = std::string("--clock takes real or virtual, not '") + optarg + "'";
          return false;
        }
        break;
      case kSpeed:
        // Zero is allowed and means no pacing, as fast as possible.
        if (!parseNumber(optarg, &d) || d < 0) {
          *error = "--speed takes a number of 0 or more";
          return false;
        }
        o.runner.speed = d;
        speedSet = true;
        break;
      case kScan:
        scanSet = true;
        // The word only switches the mode; whether the clock allows it is checked after the loop,
        // when the clock is final.
        if (!std::strcmp(optarg, "bus")) {
          o.runner.busTimedScans = true;
          break;
        }
        if (!parseUnsigned(optarg, 60000, &u) || u == 0) {
          *error = "--scan-ms takes a whole number from 1 to 60000, or bus";
          return false;
        }
        o.runner.scanMs = static_cast<uint32_t>(u);
        break;
      case kScanFixed:
        if (!parseUnsigned(optarg, 60000000, &u) || u == 0) {
          *error = "--scan-fixed-us takes a whole number from 1 to 60000000";
          return false;
        }
        o.runner.scanFixedUs = static_cast<uint32_t>(u);
        break;
      case kMachine:
        o.machine = optarg;
        break;
      case kScenario:
        o.session.scenarioPath = optarg;
        break;
      case kTrend:
        o.session.trendPath = optarg;
        break;
      case kTrendPeriod: {
        std::string why;
        // Starts as a JSON string and becomes a JSON number when the text is all digits, so
        // parseDuration gets 500 as a number and "1s" as a string.
        nlohmann::json j = optarg;
        if (parseUnsigned(optarg, UINT64_MAX, &u)) j = u;
        if (!parseDuration(j, &o.session.trendPeriodMs, &why) || o.session.trendPeriodMs == 0) {
          *error = "--trend-period takes a duration above 0, such as 500 or 1s";
          return false;
        }
        break;
      }
      case kPlot:
        o.session.plotPath = optarg;
        break;
      case kPlotStations: {
        std::vector<int> st;
        // Each pass takes one digit and the comma after it. For "1,3": 1 is stored, the inner ++p
        // moves to the comma, the loop's ++p to the 3, which is stored because the text ends
        // there. "12" is refused, as a digit follows the 1. Order and repeats are kept.
        for (const char* p = optarg; *p; ++p) {
          if (*p >= '1' && *p <= '4' && (p[1] == ',' || p[1] == '\0')) {
            st.push_back(*p - '0');
            if (p[1] == ',') ++p;
          } else {
            *error = "--plot-stations takes station numbers 1 to 4, comma-separated";
            return false;
          }
        }
        // Empty text never enters the loop, so it has to be caught here.
        if (st.empty()) {
          *error = "--plot-stations takes station numbers 1 to 4, comma-separated";
          return false;
        }
        o.session.plotStations = st;
        break;
      }
      case kControlPort:
        if (!parseUnsigned(optarg, 65535, &u)) {
          *error = "--control-port takes a port number from 0 to 65535";
          return false;
        }
        o.session.controlEndpoint = true;
        // Port 0 is a valid choice (any free port), which is why controlEndpoint separately
        // records that the option was given.
        o.session.controlPort = static_cast<int>(u);
        break;
      case kNoProgress:
        o.session.progress = false;
        break;
      case kMillis:
        // The limit is the largest 32-bit value, so the start can be set just below the
        // wrap-around.
        if (!parseUnsigned(optarg, 0xFFFFFFFFull, &u)) {
          *error = "--millis-start takes a whole number from 0 to 4294967295";
          return false;
        }
        o.millisStart = static_cast<uint32_t>(u);
        o.millisStartSet = true;
        break;
      case kSerial:
        if (std::strcmp(optarg, "stdio") && std::strcmp(optarg, "pty") &&
            std::strcmp(optarg, "none")) {
          *error = std::string("--serial takes stdio, pty or none, not '") + optarg + "'";
          return false;
        }
        o.serial = optarg;
        break;
      case kKv:
        if (!optarg[0]) {
          *error = "--kv-dir needs a directory";
          return false;
        }
        o.kvDir = optarg;
        break;
      case kRunFor:
        if (!parseUnsigned(optarg, UINT64_MAX, &u)) {
          *error = "--run-for takes a whole number of milliseconds";
          return false;
        }
        o.runForMs = u;
        break;
      case kFirmware:
        o.firmware = optarg;
        break;
      case kExpansions: {
        // Parsed only to report a mistake early. The layout is dropped and the text kept, because
        // main applies it again on top of the machine file.
        sim::ExpansionLayout layout;
        std::string why;
        if (!sim::parseExpansionLayout(optarg, &layout, &why)) {
          *error = "--expansions: " + why;
          return false;
        }
        o.expansions = optarg;
        break;
      }
      case kHttp: {
        host::HostEndpoint ep;
        std::string why;
        if (!host::parseHostEndpoint(optarg, &ep, &why)) {
          *error = "--http: " + why;
          return false;
        }
        o.httpAddress = ep.address;
        o.httpPort = ep.port;
        break;
      }
      case kHelp:
        // Parsing goes on after --help, so a bad option elsewhere on the line is still reported as
        // an error.
        o.help = true;
        break;
      // Reached for an unknown option and for one whose argument is missing.
      default:
        *error = std::string("unknown or incomplete option '") + argv[optind - 1] + "'";
        return false;
    }
  }
  // Options are all consumed by now; whatever is left is a plain argument, and the program takes
  // none.
  if (optind < argc) {
    *error = std::string("unexpected argument '") + argv[optind] + "'";
    return false;
  }
  if (!o.session.scenarioPath.empty()) {
    // A scenario runs on the virtual clock as fast as the machine allows, unless told otherwise.
    if (!clockSet) o.runner.clock = host::ClockMode::Virtual;
    // Marking the speed as set keeps the next default from replacing 0 with 1. A scenario alone
    // thus gives virtual clock, speed 0 and bus-timed scans, while --clock virtual alone gives
    // speed 1 and bus-timed scans.
    if (!speedSet) {
      o.runner.speed = 0.0;
      speedSet = true;
    }
  }
  if (!speedSet && o.runner.clock == host::ClockMode::Virtual) o.runner.speed = 1.0;
  if (!scanSet && o.runner.clock == host::ClockMode::Virtual) o.runner.busTimedScans = true;
  // Has to follow the defaults above: "--scan-ms bus" with a scenario passes, since the scenario
  // has already chosen the virtual clock, but together with --clock real it is refused.
  if (o.runner.busTimedScans && o.runner.clock != host::ClockMode::Virtual) {
    *error = "--scan-ms bus needs the virtual clock";
    return false;
  }
  // The session receives only its own part of the options, so the run length is copied into it.
  o.session.runForMs = o.runForMs;
  *out = o;
  return true;
}

}  // namespace twin
