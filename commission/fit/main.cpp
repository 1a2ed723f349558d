// qelo-fit: fits one station's plant to recordings of its controller (qelo-record), or checks a
// machine file against a recording it never saw.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commission/fit/fit.h"
#include "commission/lib/command_line.h"
#include "commission/fit/output.h"
#include "commission/fit/replay.h"
#include "twin/files/machine_config.h"

namespace {

using namespace commission::fit;

int fail(const std::string& message) {
  return commission::refuse("qelo-fit", message);
}

// Reads the recordings in the order given and adds them all to one replay. The first path that
// fails to read, names no usable station or is refused by addRecording ends the loop with *error
// set, and the replay then still holds what earlier paths added, so the caller must not use it
// after false.
bool loadReplay(const std::vector<std::string>& paths, int* station, const ReplayOptions& ro,
                Replay* replay, std::string* error) {
  for (const std::string& path : paths) {
    commission::Recording rec;
    if (!commission::readRecording(path, &rec, error)) return false;
    // Zero stands for no --station, a value the option's own 1 to 4 range check keeps out of the
    // command line. The first recording's header then settles the station, and later headers are
    // not consulted: with headers naming 2 and then 3, both recordings are added as station 2.
    if (*station == 0) {
      const auto it = rec.header.find("station");
      int n = 0;
      // The range test matters beyond the message, because main uses the number minus one as an
      // index into the machine's stations.
      if (it == rec.header.end() || std::sscanf(it->second.c_str(), "%d", &n) != 1 || n < 1 ||
          n > 4) {
        *error = path + ": no station in the header; give --station N";
        return false;
      }
      *station = n;
    }
    if (!addRecording(rec, *station, ro, replay, error)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Fits one station's plant (docs/plant.md) to recordings of its controller made by\n"
      "qelo-record, or checks a machine file against a recording it never saw. It replays the\n"
      "recorded outputs into the twin's plant model; docs/commissioning.md explains it.",
      "qelo-fit"};
  std::vector<std::string> recordings;
  int station = 0;
  std::string out, report, check, base;
  double holdGap = 5.0;
  bool verbose = false;
  app.add_option("recordings", recordings, "recordings of qelo-record")
      ->required()
      ->type_name("REC.csv");
  app.add_option("--station", station,
                 "station to fit or check (default: the one the recordings' header names)")
      ->check(CLI::Range(1, 4))
      ->type_name("N");
  app.add_option("--out", out, "machine file to write (the twin's format)")
      ->type_name("MACHINE.yaml");
  app.add_option("--report", report,
                 "folder for the report: report.md, fit.csv and a PNG per signal")
      ->type_name("DIR");
  app.add_option("--check", check,
                 "replay the recordings through this machine file and print the prediction "
                 "error per signal; fits nothing")
      ->type_name("MACHINE.yaml");
  app.add_option("--machine", base,
                 "start from this machine; what cannot be fitted keeps its value (default: the "
                 "default machine)")
      ->type_name("START.yaml");
  app.add_option("--hold-gap", holdGap,
                 "gaps up to this long hold the outputs, longer ones cut the replay (5)")
      ->check(CLI::Range(0.0, 3600.0))
      ->type_name("S");
  app.add_flag("--verbose", verbose, "print the solver's progress");
  int status = 0;
  if (!commission::parseCommandLine(app, argc, argv, &status)) return status;
  // Checked before anything is loaded, so a forgotten output option is reported at once and not
  // after a long fit.
  if (check.empty() && out.empty())
    return fail("give --out MACHINE.yaml (or --check MACHINE.yaml)");

  std::string error;
  twin::MachineConfig machine;
  // --check wins over --machine: when both are given, the machine under test is loaded and the
  // start machine is ignored. With neither, the path is empty, nothing is loaded and the
  // default-constructed configuration serves as the start.
  const std::string machinePath = !check.empty() ? check : base;
  if (!machinePath.empty() && !twin::loadMachineConfig(machinePath, &machine, &error)) {
    return fail(error);
  }
  ReplayOptions ro;
  ro.holdGapS = holdGap;
  Replay replay;
  if (!loadReplay(recordings, &station, ro, &replay, &error)) return fail(error);
  // Must come after loadReplay, which may replace a station of 0 by the header's number. Stations
  // count from 1 on the command line and from 0 in the array, so station 3 reads index 2.
  const sim::StationParams& start = machine.plant.stations[station - 1];

  // Checking replays once with the machine's values as they stand and returns before the fit, so
  // --out has no effect in this mode.
  if (!check.empty()) {
    Prediction pred;
    simulate(start, replay, machine.plant.maxStepS, &pred);
    std::printf(
        "prediction error of %s, station %d (RMS of recorded minus simulated):\n%s", check.c_str(),
        station,
        rmsLines(rmsError(replay, pred), machine.plant.sensors, replay.segments.front().averaged)
            .c_str());
    if (!report.empty() &&
        !writePlots(report, start, replay, station, machine.plant.maxStepS, &error)) {
      return fail(error);
    }
    return 0;
  }

  FitOptions fo;
  fo.maxStepS = machine.plant.maxStepS;
  fo.verbose = verbose;
  // Only a warning: the fit still runs and the machine file is still written, with its start
  // values and the reasons for them.
  if (!replay.stationRan) {
    std::fprintf(stderr,
                 "qelo-fit: station %d never ran in these recordings (no pump and no heater was "
                 "driven): nothing is determined, the machine file keeps every start value\n",
                 station);
  }
  const FitResult fit = fitStation(replay, start, machine.plant.sensors, fo);
  const std::string text = machineFile(fit, station, recordings, start.thermal.ambientC);
  {
    std::ofstream f(out, std::ios::binary);
    f << text;
    // Closing before the test flushes the buffer, so a full disk that only shows at the flush is
    // caught as well as a failed open.
    f.close();
    if (!f) return fail("cannot write " + out);
  }
  std::string why;
  twin::MachineConfig readBack;
  // Parses the text just written, so a key or layout the twin's loader refuses is reported here
  // and not at the file's first use. The file is already on disk by then and stays there when this
  // fails.
  if (!twin::parseMachineConfig(text, &readBack, &why)) {
    return fail("the machine file written does not load: " + why);
  }
  std::printf("%s", reportText(fit, replay, station, recordings).c_str());
  if (!report.empty() && !writeReport(report, fit, replay, station, recordings, &error)) {
    return fail(error);
  }
  return 0;
}
