// Writes a fit's machine file and report.
#include "commission/fit/output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "twin/record/plot.h"

namespace commission {
namespace fit {
namespace {

std::string num(double v, int digits = 6) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*g", digits, v);
  return b;
}

const char* const kVolumeScale =
    "pressure readings fix volumes only up to one common factor (pump strokes, air cushion, "
    "compliance and every flow scale together); the inlet pump's rated stroke sets the scale";
const char* const kPumpRating =
    "the pump's rating: the controller drives one pulse shape per speed, so its curve trades off "
    "with the stroke";
const char* const kPumpSlip =
    "the pump's slip: it loses fluid in proportion to the pressure as the heads do, only while "
    "the pump runs, and trades off with the heads' resistance; held at the pump's rating";
const char* const kEnergyScale =
    "temperature readings fix energies only up to one common factor (heater powers, heat "
    "capacities and conductances scale together); the main element's heat capacity (its mass) "
    "sets the scale";

// Every station key the fit writes, in the machine file's order, with where its value lives.
struct Key {
  // Dotted path below the station. machineFile splits it at the dots to make the nesting and also
  // looks it up whole in the fit's table, so it must match the ParamDef key letter for letter.
  const char* path;
  double (*get)(const sim::StationParams&);
};

// The order carries meaning: machineFile compares a key only with the nesting left open by the one
// before, so keys under one parent must stand together. An inlet pump key placed after the outlet
// pump's would open a second inlet_pump block under the same parent.
const std::vector<Key>& keys() {
  static const std::vector<Key> k = {
      {"fluid.inlet_pump.stroke_ml",
       [](const sim::StationParams& s) { return s.fluid.inletPump.strokeMl; }},
      {"fluid.inlet_pump.min_pulse_us",
       [](const sim::StationParams& s) { return s.fluid.inletPump.minPulseUs; }},
      {"fluid.inlet_pump.full_pulse_us",
       [](const sim::StationParams& s) { return s.fluid.inletPump.fullPulseUs; }},
      {"fluid.inlet_pump.min_off_us",
       [](const sim::StationParams& s) { return s.fluid.inletPump.minOffUs; }},
      {"fluid.inlet_pump.stall_pu",
       [](const sim::StationParams& s) { return s.fluid.inletPump.stallPu; }},
      {"fluid.outlet_pump.stroke_ml",
       [](const sim::StationParams& s) { return s.fluid.outletPump.strokeMl; }},
      {"fluid.outlet_pump.min_pulse_us",
       [](const sim::StationParams& s) { return s.fluid.outletPump.minPulseUs; }},
      {"fluid.outlet_pump.full_pulse_us",
       [](const sim::StationParams& s) { return s.fluid.outletPump.fullPulseUs; }},
      {"fluid.outlet_pump.min_off_us",
       [](const sim::StationParams& s) { return s.fluid.outletPump.minOffUs; }},
      {"fluid.outlet_pump.stall_pu",
       [](const sim::StationParams& s) { return s.fluid.outletPump.stallPu; }},
      {"fluid.air_cushion_ml", [](const sim::StationParams& s) { return s.fluid.airCushionMl; }},
      {"fluid.atmosphere_pu", [](const sim::StationParams& s) { return s.fluid.atmospherePu; }},
      {"fluid.compliance_ml_per_pu",
       [](const sim::StationParams& s) { return s.fluid.complianceMlPerPu; }},
      {"fluid.circuit_ml", [](const sim::StationParams& s) { return s.fluid.circuitMl; }},
      {"fluid.nozzle_resistance",
       [](const sim::StationParams& s) { return s.fluid.nozzleResistance; }},
      {"fluid.bypass_resistance",
       [](const sim::StationParams& s) { return s.fluid.bypassResistance; }},
      {"fluid.relief_pu", [](const sim::StationParams& s) { return s.fluid.reliefPu; }},
      {"fluid.relief_resistance",
       [](const sim::StationParams& s) { return s.fluid.reliefResistance; }},
      {"heat.fluid_heat_capacity_j_per_k",
       [](const sim::StationParams& s) { return s.thermal.fluidHeatCapacityJPerK; }},
      {"heat.fluid_to_ambient_w_per_k",
       [](const sim::StationParams& s) { return s.thermal.fluidToAmbientWPerK; }},
      {"heat.main_heater.power_w",
       [](const sim::StationParams& s) { return s.thermal.mainHeater.powerW; }},
      {"heat.main_heater.heat_capacity_j_per_k",
       [](const sim::StationParams& s) { return s.thermal.mainHeater.heatCapacityJPerK; }},
      {"heat.main_heater.to_fluid_w_per_k",
       [](const sim::StationParams& s) { return s.thermal.mainHeater.toFluidWPerK; }},
      {"heat.main_heater.to_ambient_w_per_k",
       [](const sim::StationParams& s) { return s.thermal.mainHeater.toAmbientWPerK; }},
      {"heat.aux_heater.power_w",
       [](const sim::StationParams& s) { return s.thermal.auxHeater.powerW; }},
      {"heat.aux_heater.heat_capacity_j_per_k",
       [](const sim::StationParams& s) { return s.thermal.auxHeater.heatCapacityJPerK; }},
      {"heat.aux_heater.to_fluid_w_per_k",
       [](const sim::StationParams& s) { return s.thermal.auxHeater.toFluidWPerK; }},
      {"heat.aux_heater.to_ambient_w_per_k",
       [](const sim::StationParams& s) { return s.thermal.auxHeater.toAmbientWPerK; }},
  };
  return k;
}

// Returns a pointer into the given vector, good only while that vector lives unchanged. Null means
// the key has no row, which machineFile uses to choose the value's source and its remark.
const ParamResult* find(const std::vector<ParamResult>& t, const std::string& key) {
  for (const ParamResult& p : t) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

// Replaces any file already at the path. The stream is closed before it is tested, so errors that
// appear only when the buffer is flushed are reported too.
bool writeFile(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  if (!f) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// Builds rows for parameters that are held by choice because the readings cannot separate them
// from others, as opposed to those the fit tried and gave up. The rows keep fitted false and sigma
// 0, with start and value equal, so machineFile and reportText can treat them like unfitted rows
// of the fit's table.
std::vector<ParamResult> heldParameters(const sim::StationParams& start) {
  std::vector<ParamResult> held;
  auto add = [&](const char* key, double v, const char* why) {
    ParamResult p;
    p.key = key;
    p.start = p.value = v;
    p.why = why;
    held.push_back(p);
  };
  add("fluid.inlet_pump.stroke_ml", start.fluid.inletPump.strokeMl, kVolumeScale);
  for (const char* key : {"fluid.inlet_pump.stall_pu", "fluid.outlet_pump.stall_pu"}) {
    // The prefix "fluid." takes indexes 0 to 5, so index 6 is the first letter of the pump's name:
    // 'i' for inlet_pump, 'o' for outlet_pump. A key with another prefix length would break this
    // choice.
    add(key, key[6] == 'i' ? start.fluid.inletPump.stallPu : start.fluid.outletPump.stallPu,
        kPumpSlip);
  }
  add("heat.main_heater.heat_capacity_j_per_k", start.thermal.mainHeater.heatCapacityJPerK,
      kEnergyScale);
  return held;
}

// Builds the whole file as text and touches no disk, which lets main both write it and parse it
// back. It walks keys() once, opening parent blocks as the nesting changes, and gives each value a
// remark telling whether it was fitted or why not.
std::string machineFile(const FitResult& fit, int station, const std::vector<std::string>& sources,
                        double ambientC) {
  std::ostringstream y;
  y << "# Machine file written by qelo-fit: station " << station << " fitted from";
  for (const std::string& s : sources) y << " " << s;
  y << ".\n# Fitted values carry their 1-sigma uncertainty (from the fit's covariance); every "
       "other value\n# is the start machine's, marked \"not fitted\" with the reason. Other "
       "stations keep the\n# default machine. docs/commissioning.md explains how to read it.\n";
  y << "ambient_c: " << num(ambientC) << "  # not fitted: the room's temperature, given\n";
  y << "sensors:\n  # Estimated from the fit's residuals: their spread beyond the readings' "
       "rounding (noise\n  # well below one reading step does not show). Applies to every "
       "station.\n  noise_counts:\n";
  // Indexed by Signal value, so the order must follow that enum, and a further signal needs an
  // entry here as well as in the stems and files arrays of writePlots.
  const char* noiseKeys[] = {"pressure", "fluid", "main_heater", "aux_heater"};
  for (int s = 0; s < kSignals; ++s) {
    y << "    " << noiseKeys[s] << ": " << num(fit.noise[s].counts, 3) << "\n";
  }
  const std::vector<ParamResult> held = heldParameters(fit.params);
  y << "stations:\n  " << station << ":\n";
  std::vector<std::string> open;  // the current nesting, e.g. {"fluid", "inlet_pump"}
  for (const Key& k : keys()) {
    std::vector<std::string> parts;
    std::string path = k.path;
    // Splits the path at its dots: "fluid.inlet_pump.stroke_ml" gives fluid, inlet_pump and
    // stroke_ml. The last part has no dot after it, so it is pushed with the rest of the string
    // before the loop breaks.
    for (size_t at = 0;;) {
      const size_t dot = path.find('.', at);
      parts.push_back(path.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
      if (dot == std::string::npos) break;
      at = dot + 1;
    }
    // Counts the parents shared with the previous key; the bound same + 1 keeps the leaf name out
    // of the comparison. Going from fluid.inlet_pump.stall_pu to fluid.outlet_pump.stroke_ml, only
    // fluid is shared, so same is 1, inlet_pump is dropped and "outlet_pump:" is written at indent
    // 6. For fluid.air_cushion_ml after that, same is again 1 and no new parent is needed.
    size_t same = 0;
    while (same < open.size() && same + 1 < parts.size() && open[same] == parts[same]) ++same;
    open.resize(same);
    for (size_t d = same; d + 1 < parts.size(); ++d) {
      y << std::string(4 + 2 * d, ' ') << parts[d] << ":\n";
      open.push_back(parts[d]);
    }
    // Leaves sit one level below their last parent: three parts indent by 8 spaces, two parts by
    // 6. This has to agree with the 4 + 2 * d used for the parents, since YAML takes the structure
    // from the indent.
    const std::string indent(4 + 2 * (parts.size() - 1), ' ');
    const ParamResult* r = find(fit.table, k.path);
    const ParamResult* h = find(held, k.path);
    // A key in the fit's table takes the table's value, fitted or kept; the others are read from
    // the fitted station through the key's getter.
    const double v = r ? r->value : k.get(fit.params);
    std::string line = indent + parts.back() + ": " + num(v);
    // Pads so that the remarks line up at column 44, with at least two spaces before the '#',
    // which YAML needs to see a comment. A 23-character line grows to 44, one of 43 characters to
    // 45.
    line.resize(std::max<size_t>(line.size() + 2, 44), ' ');
    // The cases run from the most specific to the catch-all: a fitted row, a row the fit left
    // alone, a held parameter, the atmosphere, then the rest. Since the last branch gives the
    // pump's rating as the reason, a new key in keys() that is in neither the table nor
    // heldParameters needs its own case.
    if (r && r->fitted) {
      line += "# fitted: +- " + num(r->sigma, 2) + " (1 sigma), was " + num(r->start);
    } else if (r) {
      line += "# not fitted: " + r->why;
    } else if (h) {
      line += "# not fitted: " + h->why;
    } else if (path == "fluid.atmosphere_pu") {
      line += "# not fitted: the atmosphere's pressure, a constant";
    } else {
      line += "# not fitted: " + std::string(kPumpRating);
    }
    y << line << "\n";
  }
  return y.str();
}

// Gives one line per signal, for the terminal. The rounding part is taken out in beyondRounding,
// which needs the number of averaged passes because that can make the reading step finer.
std::string rmsLines(const Rms& rms, const sim::SensorParams& sensors, int averaged) {
  std::ostringstream o;
  for (int s = 0; s < kSignals; ++s) {
    char b[200];
    // Without readings there is no error to show; a dash keeps that apart from a true RMS of zero.
    if (rms.count[s]) {
      std::snprintf(b, sizeof b, "%-13s %8.3f %-3s RMS, %8.3f beyond the rounding (%zu readings)\n",
                    signalName(static_cast<Signal>(s)), rms.value[s],
                    signalUnit(static_cast<Signal>(s)),
                    beyondRounding(rms, static_cast<Signal>(s), sensors, averaged), rms.count[s]);
    } else {
      std::snprintf(b, sizeof b, "%-13s        - (no readings)\n",
                    signalName(static_cast<Signal>(s)));
    }
    o << b;
  }
  return o.str();
}

// Makes the Markdown that main prints and writeReport saves as report.md, so a change here shows
// in both places.
std::string reportText(const FitResult& fit, const Replay& replay, int station,
                       const std::vector<std::string>& sources) {
  std::ostringstream o;
  o << "# qelo-fit report: station " << station << "\n\nRecordings:";
  for (const std::string& s : sources) o << " " << s;
  o << "\n\n## RMS residual per signal\n\n| signal | start machine | fitted | readings |\n"
       "|---|---|---|---|\n";
  for (int s = 0; s < kSignals; ++s) {
    const Signal g = static_cast<Signal>(s);
    // The two columns test their own counts, so a signal without readings shows a dash and not a
    // misleading 0.
    o << "| " << signalName(g) << " (" << signalUnit(g) << ") | "
      << (fit.startRms.count[s] ? num(fit.startRms.value[s], 3) : "-") << " | "
      << (fit.rms.count[s] ? num(fit.rms.value[s], 3) : "-") << " | " << fit.rms.count[s] << " |\n";
  }
  o << "\n## Parameters\n\n| parameter | start | fitted | 1 sigma |\n|---|---|---|---|\n";
  for (const ParamResult& p : fit.table) {
    o << "| " << p.key << " | " << num(p.start) << " | " << (p.fitted ? num(p.value) : "-") << " | "
      << (p.fitted ? num(p.sigma, 2) : "-") << " |\n";
  }
  o << "\n## Not determined by these recordings\n\n";
  // The held parameters come first, then the table's unfitted rows. A parameter listed in both
  // would appear twice here, so the fit's table and heldParameters should stay disjoint.
  for (const ParamResult& p : heldParameters(fit.params)) {
    o << "- " << p.key << " (kept at " << num(p.value) << "): " << p.why << "\n";
  }
  for (const ParamResult& p : fit.table) {
    if (!p.fitted) o << "- " << p.key << " (kept at " << num(p.value) << "): " << p.why << "\n";
  }
  o << "\n## Sensor noise (raw counts, beyond the rounding)\n\n";
  for (int s = 0; s < kSignals; ++s) {
    o << "- " << signalName(static_cast<Signal>(s)) << ": " << num(fit.noise[s].counts, 3)
      << " counts (" << num(fit.noise[s].valuePerCount, 3) << " "
      << signalUnit(static_cast<Signal>(s)) << " per count)\n";
  }
  const Coverage& c = fit.coverage;
  // The seconds come from the coverage stored in the fit result; they help explain why a parameter
  // above was not determined, for instance a relief valve that hardly opened.
  o << "\n## What the recordings exercised (s, fitted machine)\n\n"
    << "- pumps running " << num(c.pumpsRunningS, 4) << ", circuit pressed " << num(c.pressedS, 4)
    << ", relief open " << num(c.reliefOpenS, 4) << ", bypass open " << num(c.bypassOpenS, 4)
    << ", outlet dry " << num(c.outletDryS, 4) << "\n- main heater powered "
    << num(c.mainPoweredS, 4) << ", aux heater powered " << num(c.auxPoweredS, 4)
    << ", fluid away from ambient " << num(c.heatedS, 4) << "\n";
  if (!replay.notes.empty() || !fit.notes.empty()) {
    o << "\n## Notes\n\n";
    for (const std::string& n : replay.notes) o << "- " << n << "\n";
    for (const std::string& n : fit.notes) o << "- " << n << "\n";
  }
  o << "\nPlots: pressure.png, fluid.png, main.png, aux.png (recorded against fitted, from "
       "fit.csv).\n";
  return o.str();
}

// Replays the recordings with the given parameters, writes recorded and simulated values side by
// side to fit.csv, then has gnuplot draw one PNG per signal from that file. It simulates afresh
// and needs no FitResult, which is how main can also use it for --check.
bool writePlots(const std::string& dir, const sim::StationParams& params, const Replay& replay,
                int station, double maxStepS, std::string* error) {
  // An existing folder is fine, and its files of the same names are replaced. Only the last path
  // component is created, so the parent must exist.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make the report folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  Prediction pred;
  simulate(params, replay, maxStepS, &pred);
  const Rms rms = rmsError(replay, pred);
  std::ostringstream csv;
  csv << "segment,t_s";
  const char* stems[] = {"p", "tf", "tmain", "taux"};
  for (const char* s : stems) csv << "," << s << "_rec," << s << "_fit";
  csv << "\n";
  // Runs on across segments and is not reset: the prediction holds one value per sample in a
  // single array per signal, in segment order. If the first segment has 100 samples, the second
  // one's first sample is at index 100.
  size_t i = 0;
  for (size_t g = 0; g < replay.segments.size(); ++g) {
    for (const Sample& x : replay.segments[g].samples) {
      // Nine digits keep long recordings apart in time: at the default six, 12345.678 s would
      // become 12345.7 and neighbouring samples would share a time.
      csv << g + 1 << "," << num(x.t, 9);
      for (int s = 0; s < kSignals; ++s) {
        csv << ",";
        // A missing reading or prediction leaves its cell empty but keeps the commas, so later
        // columns do not shift; the script below declares the empty field as gnuplot's missing
        // value.
        if (std::isfinite(x.reading[s])) csv << num(x.reading[s]);
        csv << ",";
        if (std::isfinite(pred.value[s][i])) csv << num(pred.value[s][i]);
      }
      csv << "\n";
      ++i;
    }
    csv << "\n";  // a blank line breaks gnuplot's lines between segments
  }
  // The file must be complete before gnuplot runs, because the plot commands read it by name.
  if (!writeFile(dir + "/fit.csv", csv.str(), error)) return false;
  std::ostringstream g;
  const char* files[] = {"pressure", "fluid", "main", "aux"};
  const std::string data = twin::gnuplotQuoted(dir + "/fit.csv");
  g << "set terminal pngcairo size 1400,500 font 'Sans,9'\nset datafile separator ','\n"
    << "set datafile missing ''\nset grid\nset key top left\nset xlabel 'time (s)'\n";
  for (int s = 0; s < kSignals; ++s) {
    const Signal sig = static_cast<Signal>(s);
    // Columns 1 and 2 are the segment and the time, and after them each signal takes a pair,
    // recorded then simulated. Signal 0 thus plots columns 3 and 4, signal 1 columns 5 and 6.
    // "skip 1" passes over the header line.
    g << "set output " << twin::gnuplotQuoted(dir + "/" + files[s] + ".png") << "\n"
      << "set title 'Station " << station << ": " << signalName(sig) << ", recorded and fitted "
      << "(RMS " << num(rms.value[s], 3) << " " << signalUnit(sig) << ")'\n"
      << "set ylabel '" << signalName(sig) << " (" << signalUnit(sig) << ")'\n"
      << "plot " << data << " using 2:" << 3 + 2 * s
      << " skip 1 with points pt 7 ps 0.3 lc rgb '#000000' title 'recorded', " << data
      << " using 2:" << 4 + 2 * s << " skip 1 with lines lw 2 lc rgb '#d2691e' title 'fitted'\n";
  }
  return twin::runGnuplot(g.str(), "the report's plots", error);
}

// Saves the text before the plots, so report.md remains even when gnuplot fails and false is
// returned. The folder is made here because the text needs it first; writePlots then finds it
// existing and accepts that.
bool writeReport(const std::string& dir, const FitResult& fit, const Replay& replay, int station,
                 const std::vector<std::string>& sources, std::string* error) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make the report folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!writeFile(dir + "/report.md", reportText(fit, replay, station, sources), error)) {
    return false;
  }
  return writePlots(dir, fit.params, replay, station, 0.005, error);
}

}  // namespace fit
}  // namespace commission
