// Replays a recording's controller outputs into one station's plant model (sim::FluidCircuit and
// sim::StationThermal) and predicts the readings the controller would have reported.
#pragma once

#include <string>
#include <vector>

#include "commission/lib/recording.h"
#include "sim/plant/fluid.h"
#include "sim/plant/params.h"
#include "sim/plant/thermal.h"

namespace commission {
namespace fit {

// The four readings a fit compares, in this order everywhere.
enum Signal { kPressure = 0, kFluid = 1, kMain = 2, kAux = 3, kSignals = 4 };
const char* signalName(Signal s);  // "pressure", "fluid", "main element", "aux element"
const char* signalUnit(Signal s);  // "pu" or "°C"
// The recording column of a signal for station n (1..4): "p1_meas", ...
std::string signalColumn(Signal s, int station);

// One data row: what the controller drove from t until the next sample, and what it read at t
// (NaN: no reading to compare).
struct Sample {
  double t = 0.0;
  sim::PwmDrive inletPump;
  sim::PwmDrive outletPump;
  bool bypassOpen = false;
  bool wasteOpen = false;
  bool mainOn = false;  // the main heater's SSR driven on
  bool auxOn = false;   // the aux heater's SSR driven on
  bool relay = false;   // the heater supply relay closed
  // In RUN the pumps follow the controller's pressure loop, which the replay runs on the
  // simulated reading (the reported speeds are whole percent, too coarse for the loop's trim);
  // these are the loop's settings at the time.
  bool run = false;
  bool plainStop = false;  // plain STOP: the loop's start-up phase starts again from here
  double flowSp = 0, pressureSp = 0, pGain = 0, iGain = 0, trimLo = 0, trimHi = 0;
  int pidDtMs = 100;
  double maxPressure = 0;
  double reading[kSignals] = {0, 0, 0, 0};
};

// A stretch of rows without a long gap or a restart between them; the plant's state starts
// afresh from the readings at the start of each.
struct Segment {
  std::string source;  // recording path
  std::vector<Sample> samples;
  // The controller's sensor filter: the reported pressure, fluid and aux readings are the mean
  // of the last `averaged` sensor passes, taken every `passS` seconds.
  int averaged = 1;
  double passS = 0.1;
};

struct Replay {
  std::vector<Segment> segments;
  std::vector<std::string> notes;  // what was skipped or held, for the report
  int station = 1;
  size_t readings[kSignals] = {0, 0, 0, 0};  // valid readings over every segment
  bool stationRan = false;                   // any pump or heater drive at all
};

// Options of the replay.
struct ReplayOptions {
  // Gaps up to this long are bridged by holding the controller's outputs (a lost reply changes
  // nothing on the machine); longer ones, and a controller restart, cut the recording.
  double holdGapS = 5.0;
};

// Adds a recording's rows for `station` (1..4) to *out. False with a clear message naming the
// file and the column (a missing column, no data rows, no pump flow setting).
bool addRecording(const Recording& rec, int station, const ReplayOptions& opt, Replay* out,
                  std::string* error);

// The pump drive the controller's solenoid driver sends for a commanded speed in % (the same
// mapping and constants as the firmware's pump output).
sim::PwmDrive solenoidDrive(double speedPct);

// Which parts of the plant the replay exercised, in seconds of replayed time.
struct Coverage {
  double reliefOpenS = 0.0;    // above the relief pressure
  double bypassOpenS = 0.0;    // bypass open with the circuit pressed
  double outletDryS = 0.0;     // the outlet pump drew the circuit empty
  double pumpsRunningS = 0.0;  // either pump delivering
  double pressedS = 0.0;       // pressure above 1 pu (heads bleeding)
  double mainPoweredS = 0.0;
  double auxPoweredS = 0.0;
  double heatedS = 0.0;  // fluid more than 1 °C from ambient
};

// Predicted readings, one row per sample of every segment in order; NaN where the sample has
// no reading.
struct Prediction {
  std::vector<double> value[kSignals];
  Coverage coverage;
};

// Simulates the station with `params` over the replay. The step is the twin's: at most
// `maxStepS` and at most half the station's shortest time constant.
void simulateFluid(const sim::FluidParams& fluid, const Replay& replay, double maxStepS,
                   Prediction* out);
void simulateHeat(const sim::ThermalParams& heat, const Replay& replay, double maxStepS,
                  Prediction* out);
void simulate(const sim::StationParams& params, const Replay& replay, double maxStepS,
              Prediction* out);

// Root mean square of recorded minus predicted per signal (NaN without readings).
struct Rms {
  double value[kSignals] = {0, 0, 0, 0};
  size_t count[kSignals] = {0, 0, 0, 0};
};
Rms rmsError(const Replay& replay, const Prediction& prediction);

}  // namespace fit
}  // namespace commission
