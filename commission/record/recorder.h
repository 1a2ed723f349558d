// Records a controller while a plan runs on it: the plan's lines at their times, the operating
// report polled at a fixed rate, the settings at the start and after every line, gaps where no
// value came, all in the recording file (commission/lib/recording.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "commission/lib/plan.h"

namespace record {

struct Options {
  std::string controller;  // http://HOST[:PORT] or serial:DEVICE
  std::string planPath;
  std::string outPath;
  std::string hold;  // HOST:PORT of the twin's clock hold, or ""
  int station = 1;
  double rateHz = 10;
  int timeoutMs = 1000;     // for one reply
  int startWaitMs = 10000;  // for the controller's first answer
  bool dryRun = false;
};

// Set by SIGINT or SIGTERM: the recording stops at the next step, writes what it has and ends
// with "end interrupted".
extern std::atomic<int> stopSignal;

// Writes what a run would send and poll to `out`, sending nothing.
void dryRun(const Options& o, const commission::Plan& plan, FILE* out);
// Runs the plan and writes the recording; the exit status (0 at the plan's end, 1 when it could
// not start, 128 + signal when stopped). Messages go to standard error.
int runRecording(const Options& o, const commission::Plan& plan);

}  // namespace record
