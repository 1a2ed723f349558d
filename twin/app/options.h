// Command-line options of qelo-sim.
#pragma once

#include <cstdint>
#include <string>

#include "twin/run/runner.h"
#include "twin/session/session.h"

namespace twin {

struct Options {
  RunnerOptions runner;
  std::string serial = "stdio";  // stdio | pty | none
  std::string kvDir = "kvstore";
  // Given with --kv-dir. Without it a scenario plays on a fresh store of its own (a scenario is
  // an experiment: what an earlier session stored must not change its result), and a live
  // session keeps its settings in ./kvstore.
  bool kvDirSet = false;
  std::string firmware;  // empty: beside the executable
  // Where the controller's HTTP port 80 is served on this host.
  std::string httpAddress = "127.0.0.1";
  uint16_t httpPort = 8080;
  bool httpSet = false;  // given with --http: served there, or the twin stops
  bool millisStartSet = false;
  uint32_t millisStart = 0;
  uint64_t runForMs = 0;   // 0: until stopped
  std::string expansions;  // expansion chain layout; empty: the machine file's
  std::string machine;     // machine file; empty: the default machine
  SessionOptions session;
  // A random fault campaign (twin/safety/campaign.h): drawn from the seed, written as a scenario
  // file and played with the safety checks on.
  bool campaign = false;
  uint64_t campaignSeed = 0;
  double campaignHours = 1.0;
  std::string campaignOut;       // the scenario file; empty: campaign-SEED.yaml
  std::string campaignSettings;  // a JSON object of settings held in force; empty: none
  bool help = false;
  bool version = false;  // print the build (the commit the twin is built from) and stop
};

// Parses argv; on error returns false with a message in *error.
bool parseOptions(int argc, char** argv, Options* out, std::string* error);
std::string usage();

}  // namespace twin
