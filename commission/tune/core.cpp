// qelo-tune: the plan, the settings searched and their bounds, and the figures of a run.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "commission/lib/plan.h"
#include "commission/lib/recording.h"
#include "commission/tune/tune.h"
#include "twin/files/machine_config.h"
#include "core/station_mode_table.h"

namespace tune {
namespace {

using nlohmann::json;

bool isPlanStep(const std::string& k, int station) {
  const std::string n = std::to_string(station);
  return k == "Pressure" + n + "_SETPOINT" || k == "Flow" + n + "_SETPOINT" ||
         k == "Station" + n + "_MODE" || k == "RunALL_MODE";
}

double roundSignificant(double v, int digits) {
  if (v == 0 || !std::isfinite(v)) return v;
  const double scale = std::pow(10.0, digits - 1 - std::floor(std::log10(std::fabs(v))));
  return std::round(v * scale) / scale;
}

// A number as the shortest text that reads back as the same double; a whole one without a
// fraction.
json number(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e9) return json(static_cast<int64_t>(v));
  return json(v);
}

}  // namespace

bool loadPlan(const std::string& path, int station, Plan* out, std::string* error) {
  commission::Plan file;
  if (!commission::loadPlan(path, &file, error)) return false;
  Plan plan;
  plan.endMs = file.endMs;
  bool running = false;  // the station's mode as the plan sets it (it starts stopped)
  for (const commission::PlanLine& l : file.lines) {
    const std::string line = commission::lineForStation(l.line, station);
    const json j = json::parse(line, nullptr, false);
    bool step = false;
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) step = step || isPlanStep(it.key(), station);
    }
    if (j.is_object()) {
      const std::string mode = "Station" + std::to_string(station) + "_MODE";
      if (j.contains(mode))
        running = j[mode].is_string() && modes::of(j[mode].get<std::string>()) == modes::Run;
      if (j.contains("RunALL_MODE")) running = j["RunALL_MODE"] == "1" || j["RunALL_MODE"] == 1;
    }
    if (step) {
      plan.stepsMs.push_back(l.atMs);
      plan.stepRuns.push_back(running);
    }
    plan.lines.push_back({l.atMs, line, l.fileLine});
  }
  if (std::find(plan.stepRuns.begin(), plan.stepRuns.end(), true) == plan.stepRuns.end()) {
    *error = path + ": no line of the plan sets station " + std::to_string(station) +
             "'s pressure, flow or mode with the station in RUN: nothing to tune";
    return false;
  }
  if (plan.endMs <= plan.stepsMs.back()) {
    *error = path + ": the plan ends at its last step: give it an end: after it";
    return false;
  }
  *out = plan;
  return true;
}

bool Settings::operator<(const Settings& o) const {
  if (p != o.p) return p < o.p;
  if (i != o.i) return i < o.i;
  if (trimLo != o.trimLo) return trimLo < o.trimLo;
  if (trimHi != o.trimHi) return trimHi < o.trimHi;
  return pidDtMs < o.pidDtMs;
}

std::string settingsLine(const Settings& s, int station, bool withDt) {
  const std::string n = std::to_string(station);
  // Key order is the controller's apply order; nlohmann sorts keys, so the object is built in
  // a text of its own.
  std::string out = "{\"P" + n + "_SETPOINT\":" + number(s.p).dump() + ",\"I" + n +
                    "_SETPOINT\":" + number(s.i).dump() + ",\"PID_TRIM_LO" + n +
                    "_SETPOINT\":" + number(s.trimLo).dump() + ",\"PID_TRIM_HI" + n +
                    "_SETPOINT\":" + number(s.trimHi).dump();
  if (withDt) out += ",\"PIDdt_SETPOINT\":" + std::to_string(s.pidDtMs);
  return out + "}";
}

bool readSettingsInForce(const std::string& source, int station, Settings* out,
                         std::string* error) {
  const std::string n = std::to_string(station);
  json given = json::object();
  std::string text = source;
  if (source.empty() || source[0] != '{') {
    if (!twin::readTextFile(source, &text, error)) {
      *error = "--settings-in-force: " + *error;
      return false;
    }
  }
  if (!text.empty() && text[0] == '#') {
    // A recording: the settings groups its header holds, as read at its start.
    commission::Recording rec;
    if (!commission::parseRecording(text, &rec, error)) {
      *error = "--settings-in-force " + source + ": " + *error;
      return false;
    }
    for (const char* group : {"SYS_SETTINGS", "STN_SETTINGS", "INI_SETTINGS"}) {
      const std::string reply = rec.startSettings(group);
      if (reply.empty()) continue;
      const json g = json::parse(reply, nullptr, false);
      if (!g.is_object()) {
        *error = "--settings-in-force " + source + ": its " + group + " is not a JSON object";
        return false;
      }
      given.update(g);
    }
    if (given.empty()) {
      *error = "--settings-in-force " + source + ": its header holds no settings groups";
      return false;
    }
  } else {
    given = json::parse(text, nullptr, false);
    if (given.is_discarded() || !given.is_object()) {
      *error = "--settings-in-force: not a JSON object of settings, nor a recording";
      return false;
    }
  }
  Settings s;
  auto take = [&](const std::string& k, double* v) -> bool {
    if (!given.contains(k)) return true;
    if (!given[k].is_number()) {
      *error = "--settings-in-force: " + k + " is not a number";
      return false;
    }
    *v = given[k].get<double>();
    return true;
  };
  double dt = s.pidDtMs;
  // As in one request to the controller, an all-station key overrides the station's own.
  if (!take("I" + n + "_SETPOINT", &s.i) || !take("I_SETPOINT", &s.i) ||
      !take("PID_TRIM_LO" + n + "_SETPOINT", &s.trimLo) || !take("PID_TRIM_LO", &s.trimLo) ||
      !take("PID_TRIM_HI" + n + "_SETPOINT", &s.trimHi) || !take("PID_TRIM_HI", &s.trimHi) ||
      !take("P" + n + "_SETPOINT", &s.p) || !take("PIDdt_SETPOINT", &dt)) {
    return false;
  }
  s.pidDtMs = static_cast<int>(std::lround(dt));
  *out = s;
  return true;
}

std::vector<Bound> searchBounds(bool withDt) {
  // The controller takes P from 0 to 10 and I from 0 to 1; the search runs on a log scale, so
  // its lower ends lie just above 0. The trims over their whole ranges.
  std::vector<Bound> b = {{"P", 0.005, 10.0, true},
                          {"I", 1e-5, 1.0, true},
                          {"PID_TRIM_LO", -100.0, 0.0, false},
                          {"PID_TRIM_HI", 0.0, 100.0, false}};
  if (withDt) b.push_back({"PIDdt", 10.0, 1000.0, true});
  return b;
}

Settings fromUnit(const std::vector<double>& u, const Settings& base, bool withDt) {
  const std::vector<Bound> b = searchBounds(withDt);
  auto at = [&](size_t k) {
    const double x = std::min(1.0, std::max(0.0, u[k]));
    return b[k].logScale ? std::exp(std::log(b[k].lo) + x * (std::log(b[k].hi) - std::log(b[k].lo)))
                         : b[k].lo + x * (b[k].hi - b[k].lo);
  };
  Settings s = base;
  s.p = roundSignificant(at(0), 3);
  s.i = roundSignificant(at(1), 3);
  // The controller reports the trims as whole percent.
  s.trimLo = std::round(at(2)) + 0.0;
  s.trimHi = std::round(at(3)) + 0.0;
  if (withDt) s.pidDtMs = static_cast<int>(std::lround(at(4)));
  return s;
}

std::vector<double> toUnit(const Settings& s, bool withDt) {
  const std::vector<Bound> b = searchBounds(withDt);
  const double v[] = {s.p, s.i, s.trimLo, s.trimHi, static_cast<double>(s.pidDtMs)};
  std::vector<double> u;
  for (size_t k = 0; k < b.size(); ++k) {
    const double x = std::min(b[k].hi, std::max(b[k].lo, v[k]));
    u.push_back(b[k].logScale
                    ? (std::log(x) - std::log(b[k].lo)) / (std::log(b[k].hi) - std::log(b[k].lo))
                    : (x - b[k].lo) / (b[k].hi - b[k].lo));
  }
  return u;
}

bool parseWeights(const std::string& text, Weights* out, std::string* error) {
  Weights w = *out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    double* slot = name == "iae"         ? &w.iae
                   : name == "overshoot" ? &w.overshoot
                   : name == "settle"    ? &w.settle
                   : name == "limit"     ? &w.limit
                                         : nullptr;
    char* end = nullptr;
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    const double v = std::strtod(value.c_str(), &end);
    if (!slot || value.empty() || *end != '\0' || !(v >= 0) || !std::isfinite(v)) {
      *error =
          "--weights takes iae=W,overshoot=W,settle=W,limit=W with weights of 0 or more; "
          "not \"" +
          item + "\"";
      return false;
    }
    *slot = v;
  }
  *out = w;
  return true;
}

bool figuresFromTrend(const std::string& csvPath, int station, const Plan& plan, const Weights& w,
                      Figures* out, std::string* error) {
  // A trend of qelo-sim, or a recording of qelo-record: the same column names, and in a
  // recording comment lines ("# ...") before the column line and between the rows.
  std::ifstream in(csvPath);
  std::string header;
  while (in && std::getline(in, header) && !header.empty() && header[0] == '#') {
  }
  if (!in || header.empty()) {
    *error = "no trend or recording in " + csvPath;
    return false;
  }
  std::vector<std::string> cols;
  {
    std::istringstream h(header);
    std::string c;
    while (std::getline(h, c, ',')) cols.push_back(c);
  }
  const std::string n = std::to_string(station);
  auto col = [&](const std::string& name) {
    const auto it = std::find(cols.begin(), cols.end(), name);
    return it == cols.end() ? -1 : static_cast<int>(it - cols.begin());
  };
  const int ct = col("t_s"), cp = col("p" + n + "_meas"), csp = col("p" + n + "_sp"),
            cin = col("in" + n + "_pct"), cout = col("out" + n + "_pct"), cmode = col("mode" + n);
  // The plant's own pressure: in a trend of the twin, not in a recording of a machine.
  const int cplant = col("p" + n);
  if (ct < 0 || cp < 0 || csp < 0 || cin < 0 || cout < 0 || cmode < 0) {
    *error = csvPath + " lacks station " + n + "'s columns (t_s, p" + n + "_meas, p" + n +
             "_sp, in" + n + "_pct, out" + n + "_pct, mode" + n + ")";
    return false;
  }
  struct Row {
    double t, p, reading, sp, in, out;
    bool run;
  };
  std::vector<Row> rows;
  std::string l;
  while (std::getline(in, l)) {
    std::vector<std::string> cells;
    std::istringstream s(l);
    std::string c;
    while (std::getline(s, c, ',')) cells.push_back(c);
    if (!l.empty() && l[0] == '#') continue;
    if (cells.size() <= static_cast<size_t>(ct) || cells[ct].empty()) continue;
    // A line's empty cells at its end are not split off.
    if (cells.size() < cols.size()) cells.resize(cols.size());
    Row r;
    r.t = std::atof(cells[ct].c_str());
    // The reading as the controller reports it: rounded to whole units (half away from zero),
    // so that a prediction compares with a recording of the machine. The criteria take the
    // plant's pressure where there is one (a twin's trend: the pressure the heads see, without
    // the sensor's noise and rounding), else that reading.
    r.reading = std::round(std::atof(cells[cp].c_str()));
    r.p = cplant >= 0 && !cells[cplant].empty() ? std::atof(cells[cplant].c_str()) : r.reading;
    r.sp = std::atof(cells[csp].c_str());
    r.in = std::atof(cells[cin].c_str());
    r.out = std::atof(cells[cout].c_str());
    // A gap of a recording (no reply: every cell but the time empty) counts as no time in RUN.
    r.run = modes::of(cells[cmode]) == modes::Run && !cells[cp].empty() && !cells[csp].empty();
    rows.push_back(r);
  }
  if (rows.size() < 2) {
    *error = csvPath + " holds too few rows";
    return false;
  }
  Figures f;
  f.plantPressure = cplant >= 0;
  // Each step's window runs to the next step or the plan's end; only time in RUN counts.
  for (size_t k = 0; k < plan.stepsMs.size(); ++k) {
    const double from = plan.stepsMs[k] / 1000.0;
    const double to = (k + 1 < plan.stepsMs.size() ? plan.stepsMs[k + 1] : plan.endMs) / 1000.0;
    // A step that stops the station is no step of the loop (its first rows may still read RUN
    // before the line is taken).
    if (!plan.stepRuns[k]) continue;
    bool started = false, settled = true;
    double p0 = 0, lastOutside = from, dir = 0, over = 0, last = from;
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
      const Row& x = rows[r];
      if (x.t < from || x.t >= to) continue;
      const double dt = rows[r + 1].t - x.t;
      if (!x.run) continue;
      const double e = x.p - x.sp;
      if (!started) {
        // A step that moves the setpoint away from the pressure beyond the dead band has a
        // direction, and an overshoot past the setpoint in it; a flow step has neither.
        started = true;
        p0 = x.p;
        dir = std::fabs(x.sp - p0) > kDeadBandPu ? (x.sp > p0 ? 1.0 : -1.0) : 0.0;
      }
      f.iae += std::fabs(e) * dt;
      f.iaeReading += std::fabs(x.reading - x.sp) * dt;
      if (dir != 0) over = std::max(over, dir * e);
      if (std::fabs(e) > kDeadBandPu) lastOutside = x.t + dt;
      if (x.in <= 0 || x.in >= 100 || x.out <= 0 || x.out >= 100) f.limit += dt;
      last = x.t + dt;
    }
    if (!started) continue;
    ++f.steps;
    f.overshoot += over;
    // Settled once inside the band for good; a step that ends outside it counts whole.
    settled = lastOutside < last;
    if (!settled) ++f.unsettled;
    f.settle += settled ? lastOutside - from : to - from;
  }
  if (f.steps == 0) {
    *error = "station " + n + " never ran in RUN during the plan's steps";
    return false;
  }
  f.cost = w.iae * f.iae + w.overshoot * f.overshoot + w.settle * f.settle + w.limit * f.limit;
  f.ok = true;
  *out = f;
  return true;
}

}  // namespace tune
