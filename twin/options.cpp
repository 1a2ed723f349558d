#include "twin/options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

#include "sim/expansion/chain.h"

namespace twin {
namespace {

bool parseNumber(const char* s, double* out) {
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (!s[0] || *end) return false;
  *out = v;
  return true;
}

bool parseUnsigned(const char* s, uint64_t max, uint64_t* out) {
  if (!s[0] || s[0] == '-') return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (*end || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

const char* usage() {
  return "Usage: qelo-sim [options]\n"
         "Runs the controller firmware on this host against a simulated machine.\n"
         "\n"
         "  --clock real|virtual   controller clock (default real)\n"
         "  --speed X              virtual clock pace: controller ms per wall ms; 0 runs as fast\n"
         "                         as possible (default 1 with --clock virtual)\n"
         "  --scan-ms N            controller time of one scan cycle (virtual clock), or the\n"
         "                         longest idle wait between scans (real clock); default 10\n"
         "  --millis-start N       value millis() starts from (to exercise its wrap-around)\n"
         "  --serial stdio|pty|none  USB serial port: standard input and output (default), a\n"
         "                         pseudo-terminal whose path is logged, or nothing\n"
         "  --kv-dir DIR           directory of the settings store (default ./kvstore)\n"
         "  --run-for MS           stop after MS of controller time\n"
         "  --firmware PATH        firmware module to load (default: beside this program)\n"
         "  --expansions LIST      expansion chain, positions 0 to 4 comma-separated, each\n"
         "                         analog, digital or none (default "
         "analog,analog,digital,digital)\n"
         "  --help                 this text\n"
         "\n"
         "The twin's own messages go to standard error. SIGINT or SIGTERM stop it; the end of\n"
         "standard input only closes the serial port, as unplugging the host would.\n";
}

bool parseOptions(int argc, char** argv, Options* out, std::string* error) {
  enum { kClock = 1, kSpeed, kScan, kMillis, kSerial, kKv, kRunFor, kFirmware, kExpansions, kHelp };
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
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  bool speedSet = false;
  optind = 1;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "", longOpts, nullptr)) != -1) {
    uint64_t u = 0;
    double d = 0;
    switch (c) {
      case kClock:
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
        if (!parseNumber(optarg, &d) || d < 0) {
          *error = "--speed takes a number of 0 or more";
          return false;
        }
        o.runner.speed = d;
        speedSet = true;
        break;
      case kScan:
        if (!parseUnsigned(optarg, 60000, &u) || u == 0) {
          *error = "--scan-ms takes a whole number from 1 to 60000";
          return false;
        }
        o.runner.scanMs = static_cast<uint32_t>(u);
        break;
      case kMillis:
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
        sim::ExpansionLayout layout;
        std::string why;
        if (!sim::parseExpansionLayout(optarg, &layout, &why)) {
          *error = "--expansions: " + why;
          return false;
        }
        o.expansions = optarg;
        break;
      }
      case kHelp:
        o.help = true;
        break;
      default:
        *error = std::string("unknown or incomplete option '") + argv[optind - 1] + "'";
        return false;
    }
  }
  if (optind < argc) {
    *error = std::string("unexpected argument '") + argv[optind] + "'";
    return false;
  }
  if (!speedSet && o.runner.clock == host::ClockMode::Virtual) o.runner.speed = 1.0;
  *out = o;
  return true;
}

}  // namespace twin
