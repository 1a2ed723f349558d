// Replays a recording's controller outputs into one station's plant model.
#include "commission/fit/replay.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "config/QELO_HARDWARE.h"
#include "core/process_image.h"
#include "core/channel_map.h"
#include "io/QELO_CLASSES.h"
#include "platform/host/clock.h"
#include "process/QELO_PROCESS.h"
#include "sim/plant/plant.h"
#include "core/station_mode_table.h"

namespace commission {
namespace fit {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The controller's sensor settings and pump scale, as the settings replies give them.
struct Settings {
  double pumpFlowrate = kNaN;  // InputPumpSpeed_STATE = PUMP_FLOWRATE * speed / 100
  int averaged = NumSamples_SETPOINT;
  double passS = PIDDT_POWER_UP_MS / 1000.0;
  nlohmann::json all = nlohmann::json::object();  // every settings key as last reported
};

double setting(const Settings& s, const std::string& key, double otherwise) {
  const auto it = s.all.find(key);
  return it != s.all.end() && it->is_number() ? it->get<double>() : otherwise;
}

void applySettings(const std::string& json, Settings* s) {
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return;
  for (auto it = j.begin(); it != j.end(); ++it) s->all[it.key()] = it.value();
  auto num = [&](const char* key, double* out) {
    const auto it = j.find(key);
    if (it != j.end() && it->is_number()) *out = it->get<double>();
  };
  num("PUMP_FLOWRATE", &s->pumpFlowrate);
  double n = s->averaged, dt = s->passS * 1000.0;
  num("NumSamples_SETPOINT", &n);
  num("PIDdt_SETPOINT", &dt);
  if (n >= 1 && n <= 490) s->averaged = static_cast<int>(n);
  if (validPIDdt(static_cast<int32_t>(dt))) s->passS = dt / 1000.0;
}

// A reading the controller reports: NaN for an empty cell, a text or its invalid marker.
double readingOf(const std::string& cell) {
  double v = 0;
  if (!cellNumber(cell, &v) || !std::isfinite(v)) return kNaN;
  if (v >= QELO_INVALID_READING - 1 || v <= -QELO_INVALID_READING + 1) return kNaN;
  return v;
}

// The outputs the firmware's station modes leave on the valves: FLUSH opens the bypass, DRAIN
// and the valve test open the waste valve, plain stop closes both; RUN and the pump and heater
// tests leave them as they were.
// Plain stop: every text the station's state machine does not name as a mode that drives.
bool isPlainStop(const std::string& mode) {
  return !modes::does(mode, modes::kDrives);
}

void applyModeToValves(const std::string& mode, bool* bypass, bool* waste) {
  switch (modes::of(mode)) {
    case modes::Flush:
      *bypass = true;
      return;
    case modes::Drain:
    case modes::WasteValve:
      *waste = true;
      return;
    case modes::Stop:
    case modes::Unknown:
      *bypass = false;
      *waste = false;
      return;
    default:  // RUN, PURGE, the pump tests and the heater tests leave the valves as they were
      return;
  }
}

double interpolate(const std::vector<double>& v, const Segment& seg, size_t k, double t) {
  // Walks back from sample k to the samples around t; before the first sample, the first value.
  size_t j = k;
  while (j > 0 && seg.samples[j].t > t) --j;
  if (seg.samples[j].t >= t || j == k) return v[j];
  const double t0 = seg.samples[j].t, t1 = seg.samples[j + 1].t;
  const double a = t1 > t0 ? (t - t0) / (t1 - t0) : 1.0;
  return v[j] + a * (v[j + 1] - v[j]);
}

// The reading the controller reports at sample k from the simulated values: the mean of the
// last `averaged` sensor passes for the filtered inputs.
double filtered(const std::vector<double>& v, const Segment& seg, size_t k) {
  if (seg.averaged <= 1) return v[k];
  double sum = 0;
  for (int n = 0; n < seg.averaged; ++n) {
    sum += interpolate(v, seg, k, seg.samples[k].t - n * seg.passS);
  }
  return sum / seg.averaged;
}

double firstReading(const Segment& seg, Signal s) {
  for (const Sample& x : seg.samples) {
    if (std::isfinite(x.reading[s])) return x.reading[s];
  }
  return kNaN;
}

double stepFor(const sim::StationParams& st, double maxStepS) {
  sim::PlantParams p;
  for (auto& s : p.stations) s = st;
  const double stable = sim::stableStepS(p);
  return std::max(1e-5, std::min(maxStepS > 0 ? maxStepS : 0.005, stable));
}

}  // namespace

const char* signalName(Signal s) {
  static const char* const names[] = {"pressure", "fluid", "main element", "aux element"};
  return names[s];
}

const char* signalUnit(Signal s) {
  return s == kPressure ? "pu" : "°C";
}

std::string signalColumn(Signal s, int n) {
  static const char* const stems[] = {"p", "tf", "tmain", "taux"};
  return stems[s] + std::to_string(n) + "_meas";
}

sim::PwmDrive solenoidDrive(double speedPct) {
  // The firmware's own pump output holds the drive's constants; its mapping, step for step.
  const solenoidPump_EXP pump;
  const double s = std::min(100.0, std::max(0.0, speedPct));
  uint16_t pulse = 0;
  if (s > 0.0) {
    const double low = static_cast<double>(pump.deadband) / 100.0 * pump.maxPulse;
    const float mapped = static_cast<float>(low + (pump.maxPulse - low) * s / 100.0);
    pulse = static_cast<uint16_t>(mapped < pump.maxPulse ? mapped : pump.maxPulse);
  }
  sim::PwmDrive d;
  d.pulseUs = pulse;
  d.periodUs = static_cast<uint16_t>(pulse + pump.offTime);
  return d;
}

bool addRecording(const Recording& rec, int station, const ReplayOptions& opt, Replay* out,
                  std::string* error) {
  const std::string n = std::to_string(station);
  std::vector<std::string> need;
  for (int k = 1; k <= 4; ++k) need.push_back("mode" + std::to_string(k));
  need.push_back("p" + n + "_sp");
  for (const char* stem : {"in", "out"}) need.push_back(stem + n + "_pct");
  for (const char* stem : {"aux", "main"}) need.push_back(stem + n + "_cmd");
  for (int s = 0; s < kSignals; ++s) need.push_back(signalColumn(static_cast<Signal>(s), station));
  need.push_back("overheat");
  std::string why;
  if (!requireColumns(rec, need, &why)) {
    *error = rec.path + ": " + why;
    return false;
  }
  int modeCol[4];
  for (int k = 0; k < 4; ++k) modeCol[k] = rec.cell("mode" + std::to_string(k + 1));
  const int inCol = rec.cell("in" + n + "_pct"), outCol = rec.cell("out" + n + "_pct");
  const int auxCol = rec.cell("aux" + n + "_cmd"), mainCol = rec.cell("main" + n + "_cmd");
  const int overheatCol = rec.cell("overheat");
  const int spCol = rec.cell("p" + n + "_sp");
  int readCol[kSignals];
  for (int s = 0; s < kSignals; ++s) {
    readCol[s] = rec.cell(signalColumn(static_cast<Signal>(s), station));
  }

  Settings settings;
  for (const char* group : {"SYS_SETTINGS", "STN_SETTINGS", "INI_SETTINGS"}) {
    applySettings(rec.startSettings(group), &settings);
  }
  if (!std::isfinite(settings.pumpFlowrate) || settings.pumpFlowrate <= 0) {
    *error = rec.path +
             ": the header's SYS_SETTINGS holds no PUMP_FLOWRATE above 0, so the reported pump "
             "speeds cannot be turned into pump drives";
    return false;
  }

  Segment seg;
  seg.source = rec.path;
  bool bypass = false, waste = false;
  double lastT = -1e300;
  size_t gapRows = 0, badRows = 0, cuts = 0;
  double firstBadT = kNaN;
  bool restart = false;
  size_t ev = 0;
  auto flush = [&]() {
    // The reported pump speeds are those of the controller's last sensor pass, up to one pass
    // behind the pumps (a mode's new speeds show one row after the mode itself): the speeds a
    // row reports are what drove the pumps since the row before.
    for (size_t k = 0; k + 1 < seg.samples.size(); ++k) {
      seg.samples[k].inletPump = seg.samples[k + 1].inletPump;
      seg.samples[k].outletPump = seg.samples[k + 1].outletPump;
    }
    // A controller's sensor filter starts empty (after power-up, after a restart): the readings
    // of its first passes are partial means, not the machine's values. Those of the first
    // `averaged` passes of a segment are not compared.
    if (!seg.samples.empty() && seg.averaged > 1) {
      const double filled = seg.samples.front().t + seg.averaged * seg.passS;
      for (Sample& x : seg.samples) {
        if (x.t >= filled) break;
        for (int s = 0; s < kSignals; ++s) {
          if (s != kMain) x.reading[s] = kNaN;
        }
      }
    }
    if (!seg.samples.empty()) {
      for (const Sample& x : seg.samples) {
        for (int s = 0; s < kSignals; ++s) {
          if (std::isfinite(x.reading[s])) ++out->readings[s];
        }
      }
      out->segments.push_back(seg);
    }
    seg.samples.clear();
  };
  for (const RecordingRow& row : rec.rows) {
    // Events up to this row: settings that change the scale or the filter, restarts.
    for (; ev < rec.events.size() && rec.events[ev].t <= row.t; ++ev) {
      const RecordingEvent& e = rec.events[ev];
      if (e.kind == "settings") {
        const size_t brace = e.text.find('{');
        if (brace != std::string::npos) {
          Settings next = settings;
          applySettings(e.text.substr(brace), &next);
          if (next.pumpFlowrate > 0) settings = next;
        }
      } else if (e.kind == "restart") {
        restart = true;
      }
    }
    if (row.gap) {
      ++gapRows;
      continue;
    }
    Sample x;
    x.t = row.t;
    double in = 0, outPct = 0, aux = 0, main = 0;
    const bool drives =
        cellNumber(row.cells[inCol], &in) && cellNumber(row.cells[outCol], &outPct) &&
        cellNumber(row.cells[auxCol], &aux) && cellNumber(row.cells[mainCol], &main);
    if (!drives) {
      // Nothing known of what the controller drove: the row is a gap.
      if (badRows++ == 0) firstBadT = row.t;
      continue;
    }
    const bool cut = restart || row.t - lastT > opt.holdGapS;
    if (cut && !seg.samples.empty()) {
      ++cuts;
      flush();
    }
    if (seg.samples.empty()) {
      seg.averaged = settings.averaged;
      seg.passS = settings.passS;
    }
    restart = false;
    lastT = row.t;
    x.inletPump = solenoidDrive(in * 100.0 / settings.pumpFlowrate);
    x.outletPump = solenoidDrive(outPct * 100.0 / settings.pumpFlowrate);
    const std::string& mode = row.cells[modeCol[station - 1]];
    applyModeToValves(mode, &bypass, &waste);
    x.run = modes::of(mode) == modes::Run;
    x.plainStop = isPlainStop(mode);
    double sp = 0;
    x.pressureSp =
        cellNumber(row.cells[spCol], &sp) ? sp : setting(settings, "Pressure" + n + "_SETPOINT", 0);
    x.flowSp = setting(settings, "Flow" + n + "_SETPOINT", 0);
    x.pGain = setting(settings, "P" + n + "_SETPOINT", 0);
    x.iGain = setting(settings, "I" + n + "_SETPOINT", 0);
    x.trimLo = setting(settings, "PID_TRIM_LO" + n + "_SETPOINT", 0);
    x.trimHi = setting(settings, "PID_TRIM_HI" + n + "_SETPOINT", 0);
    x.pidDtMs = static_cast<int>(settings.passS * 1000.0 + 0.5);
    x.maxPressure = setting(settings, "MAX_PRESSURE", MAX_PRESSURE);
    x.bypassOpen = bypass;
    x.wasteOpen = waste;
    x.mainOn = main != 0;
    x.auxOn = aux != 0;
    double overheat = 0;
    const bool latched = cellNumber(row.cells[overheatCol], &overheat) && overheat == 1;
    bool anyRun = false;
    for (int k = 0; k < 4; ++k) anyRun = anyRun || modes::of(row.cells[modeCol[k]]) == modes::Run;
    // The heater supply relays close only while a station runs and no overheat is latched.
    x.relay = anyRun && !latched;
    for (int s = 0; s < kSignals; ++s) x.reading[s] = readingOf(row.cells[readCol[s]]);
    if (x.inletPump.pulseUs || x.outletPump.pulseUs || (x.relay && (x.mainOn || x.auxOn))) {
      out->stationRan = true;
    }
    seg.samples.push_back(x);
  }
  flush();
  if (gapRows) {
    out->notes.push_back(rec.path + ": " + std::to_string(gapRows) +
                         " gap rows skipped; gaps up to " + std::to_string(opt.holdGapS) +
                         " s hold the outputs, longer ones and restarts start a new segment (" +
                         std::to_string(cuts) + " cuts)");
  }
  if (badRows) {
    out->notes.push_back(rec.path + ": " + std::to_string(badRows) +
                         " rows with a pump or heater cell that is no number taken as gaps, the "
                         "first at t=" +
                         std::to_string(firstBadT));
  }
  if (out->segments.empty() || out->segments.back().source != rec.path) {
    *error = rec.path + ": no data rows to replay";
    return false;
  }
  out->station = station;
  return true;
}

void simulateFluid(const sim::FluidParams& fluid, const Replay& replay, double maxStepS,
                   Prediction* out) {
  sim::StationParams st;
  st.fluid = fluid;
  const double h = stepFor(st, maxStepS);
  out->value[kPressure].clear();
  Coverage& cov = out->coverage;
  cov.reliefOpenS = cov.bypassOpenS = cov.outletDryS = cov.pumpsRunningS = cov.pressedS = 0;
  std::vector<double> v;
  for (const Segment& seg : replay.segments) {
    sim::FluidCircuit c(fluid);
    const double p0 = firstReading(seg, kPressure);
    c.state().pressurePu = std::isfinite(p0) && std::fabs(p0) > 0.5 ? p0 : 0.0;
    v.assign(seg.samples.size(), 0.0);
    const double floorMl = -std::max(fluid.circuitMl, 0.0) + 1e-3;
    const int i = replay.station - 1;
    // The firmware's pressure loop on the controller's clock: millis() follows the samples.
    host::setClockMode(host::ClockMode::Virtual);
    auto clockAt = [](double t) {
      host::setMillis(static_cast<uint32_t>(1000.0 + t * 1000.0 + 0.5));
    };
    clockAt(seg.samples.front().t);
    Reset_PIG(i);
    StartupTimer[i].reset();
    for (size_t k = 0; k < seg.samples.size(); ++k) {
      v[k] = c.state().pressurePu;
      if (k + 1 == seg.samples.size()) break;
      const Sample& x = seg.samples[k];
      sim::FluidInputs in;
      in.inletPump = x.inletPump;
      in.outletPump = x.outletPump;
      clockAt(x.t);
      if (x.run) {
        Pressure_STATE[i] = filtered(v, seg, k);
        Pressure_SETPOINT[i] = x.pressureSp;
        Flow_SETPOINT[i] = x.flowSp;
        P_SETPOINT[i] = x.pGain;
        I_SETPOINT[i] = x.iGain;
        PID_TRIM_LO_SETPOINT[i] = x.trimLo;
        PID_TRIM_HI_SETPOINT[i] = x.trimHi;
        PIDdt_SETPOINT = x.pidDtMs;
        MAX_PRESSURE = x.maxPressure;
        Compute_PIG(i);
        in.inletPump = solenoidDrive(pumpIN[i].speed);
        in.outletPump = solenoidDrive(pumpOUT[i].speed);
      } else {
        Reset_PIG(i);
        if (x.plainStop) StartupTimer[i].reset();
      }
      in.bypassOpen = x.bypassOpen;
      in.wasteValveVolts = x.wasteOpen ? fluid.wasteOpenVolts : 0.0;
      const double span = seg.samples[k + 1].t - x.t;
      const double steps = std::ceil(span / h);
      const double dt = steps > 0 ? span / steps : 0.0;
      for (double j = 0; j < steps; ++j) {
        c.step(dt, in);
        const sim::FluidState& s = c.state();
        if (s.reliefFlow > 0) cov.reliefOpenS += dt;
        if (s.bypassFlow != 0 && std::fabs(s.pressurePu) > 1) cov.bypassOpenS += dt;
        if (s.outletFlow > 0 && c.storedMl(s.pressurePu) <= floorMl) cov.outletDryS += dt;
        if (s.inletFlow > 0 || s.outletFlow > 0) cov.pumpsRunningS += dt;
        if (s.pressurePu > 1) cov.pressedS += dt;
      }
    }
    for (size_t k = 0; k < seg.samples.size(); ++k) {
      out->value[kPressure].push_back(std::isfinite(seg.samples[k].reading[kPressure])
                                          ? filtered(v, seg, k)
                                          : std::numeric_limits<double>::quiet_NaN());
    }
  }
}

void simulateHeat(const sim::ThermalParams& heat, const Replay& replay, double maxStepS,
                  Prediction* out) {
  sim::StationParams st;
  st.thermal = heat;
  const double h = stepFor(st, maxStepS);
  for (int s = kFluid; s <= kAux; ++s) out->value[s].clear();
  Coverage& cov = out->coverage;
  cov.mainPoweredS = cov.auxPoweredS = cov.heatedS = 0;
  std::vector<double> v[kSignals];
  for (const Segment& seg : replay.segments) {
    sim::StationThermal th(heat);
    sim::ThermalState& s = th.state();
    const double amb = heat.ambientC;
    const double tf = firstReading(seg, kFluid), tm = firstReading(seg, kMain),
                 ta = firstReading(seg, kAux);
    // Readings are whole degrees (the aux element's converter counts 2 °C steps): a start within
    // that of ambient or of the fluid is taken as being there, as a machine at rest is.
    s.fluidC = std::isfinite(tf) && std::fabs(tf - amb) > 1.0 ? tf : amb;
    s.mainC = std::isfinite(tm) && std::fabs(tm - s.fluidC) > 1.5 ? tm : s.fluidC;
    s.auxC = std::isfinite(ta) && std::fabs(ta - s.fluidC) > 2.5 ? ta : s.fluidC;
    for (int k = kFluid; k <= kAux; ++k) v[k].assign(seg.samples.size(), 0.0);
    for (size_t k = 0; k < seg.samples.size(); ++k) {
      v[kFluid][k] = s.fluidC;
      v[kMain][k] = s.mainC;
      v[kAux][k] = s.auxC;
      if (k + 1 == seg.samples.size()) break;
      const Sample& x = seg.samples[k];
      sim::ThermalInputs in;
      in.mainSsrOn = x.mainOn;
      in.auxSsrVolts = x.auxOn ? heat.auxOnVolts : 0.0;
      in.relayClosed = x.relay;
      const double span = seg.samples[k + 1].t - x.t;
      const double steps = std::ceil(span / h);
      const double dt = steps > 0 ? span / steps : 0.0;
      for (double j = 0; j < steps; ++j) th.step(dt, in);
      if (s.mainPowered) cov.mainPoweredS += span;
      if (s.auxPowered) cov.auxPoweredS += span;
      if (std::fabs(s.fluidC - amb) > 1.0) cov.heatedS += span;
    }
    for (size_t k = 0; k < seg.samples.size(); ++k) {
      const Sample& x = seg.samples[k];
      const double nan = std::numeric_limits<double>::quiet_NaN();
      out->value[kFluid].push_back(std::isfinite(x.reading[kFluid]) ? filtered(v[kFluid], seg, k)
                                                                    : nan);
      // The main element's input is not filtered.
      out->value[kMain].push_back(std::isfinite(x.reading[kMain]) ? v[kMain][k] : nan);
      out->value[kAux].push_back(std::isfinite(x.reading[kAux]) ? filtered(v[kAux], seg, k) : nan);
    }
  }
}

void simulate(const sim::StationParams& params, const Replay& replay, double maxStepS,
              Prediction* out) {
  simulateFluid(params.fluid, replay, maxStepS, out);
  simulateHeat(params.thermal, replay, maxStepS, out);
}

Rms rmsError(const Replay& replay, const Prediction& prediction) {
  Rms r;
  double sum[kSignals] = {0, 0, 0, 0};
  size_t i = 0;
  for (const Segment& seg : replay.segments) {
    for (const Sample& x : seg.samples) {
      for (int s = 0; s < kSignals; ++s) {
        const double p = prediction.value[s][i];
        if (std::isfinite(x.reading[s]) && std::isfinite(p)) {
          sum[s] += (x.reading[s] - p) * (x.reading[s] - p);
          ++r.count[s];
        }
      }
      ++i;
    }
  }
  for (int s = 0; s < kSignals; ++s) {
    r.value[s] =
        r.count[s] ? std::sqrt(sum[s] / r.count[s]) : std::numeric_limits<double>::quiet_NaN();
  }
  return r;
}

}  // namespace fit
}  // namespace commission
