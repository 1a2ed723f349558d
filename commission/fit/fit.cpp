// Fits one station's plant parameters to replayed recordings with Ceres Solver, and decides from
// the Jacobian, the covariance and what the replay exercised which parameters are determined.
#include "commission/fit/fit.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

#include "sim/plant/sensor.h"

namespace commission {
namespace fit {
namespace {

const double kResolution = 1e-3;

double* airCushion(sim::StationParams& s) {
  return &s.fluid.airCushionMl;
}
double* nozzle(sim::StationParams& s) {
  return &s.fluid.nozzleResistance;
}
double* reliefPu(sim::StationParams& s) {
  return &s.fluid.reliefPu;
}
double* reliefR(sim::StationParams& s) {
  return &s.fluid.reliefResistance;
}
double* compliance(sim::StationParams& s) {
  return &s.fluid.complianceMlPerPu;
}
double* bypassR(sim::StationParams& s) {
  return &s.fluid.bypassResistance;
}
double* circuit(sim::StationParams& s) {
  return &s.fluid.circuitMl;
}
double* outletStroke(sim::StationParams& s) {
  return &s.fluid.outletPump.strokeMl;
}
double* mainPower(sim::StationParams& s) {
  return &s.thermal.mainHeater.powerW;
}
double* mainToFluid(sim::StationParams& s) {
  return &s.thermal.mainHeater.toFluidWPerK;
}
double* mainToAmbient(sim::StationParams& s) {
  return &s.thermal.mainHeater.toAmbientWPerK;
}
double* auxPower(sim::StationParams& s) {
  return &s.thermal.auxHeater.powerW;
}
double* auxCapacity(sim::StationParams& s) {
  return &s.thermal.auxHeater.heatCapacityJPerK;
}
double* auxToFluid(sim::StationParams& s) {
  return &s.thermal.auxHeater.toFluidWPerK;
}
double* auxToAmbient(sim::StationParams& s) {
  return &s.thermal.auxHeater.toAmbientWPerK;
}
double* fluidCapacity(sim::StationParams& s) {
  return &s.thermal.fluidHeatCapacityJPerK;
}
double* fluidToAmbient(sim::StationParams& s) {
  return &s.thermal.fluidToAmbientWPerK;
}

std::string fmt(double v, int digits = 3) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*g", digits, v);
  return b;
}

// The residuals of one group: recorded minus simulated reading over the signal's weight, for
// every valid reading of the group's signals.
struct GroupCost {
  const Replay* replay;
  Group group;
  std::vector<int> active;  // indices into paramDefs()
  sim::StationParams start;
  double maxStepS;
  double weight[kSignals];
  double band[kSignals];  // half the width of the values a reading stands for
  bool censored = true;   // false: plain recorded minus simulated
  int residuals;

  sim::StationParams paramsAt(const double* x) const {
    sim::StationParams p = start;
    sim::StationParams s0 = start;
    for (size_t k = 0; k < active.size(); ++k) {
      const ParamDef& d = paramDefs()[active[k]];
      const double v0 = *d.ref(s0);
      *d.ref(p) = d.logScale ? v0 * std::exp(x[k]) : v0 + d.scale * x[k];
    }
    return p;
  }

  bool operator()(double const* const* x, double* r) const {
    const sim::StationParams p = paramsAt(x[0]);
    Prediction pr;
    if (group == Group::Fluid) {
      simulateFluid(p.fluid, *replay, maxStepS, &pr);
    } else {
      simulateHeat(p.thermal, *replay, maxStepS, &pr);
    }
    int n = 0;
    size_t i = 0;
    for (const Segment& seg : replay->segments) {
      for (const Sample& s : seg.samples) {
        for (int sig = 0; sig < kSignals; ++sig) {
          if ((sig == kPressure) != (group == Group::Fluid)) continue;
          if (!std::isfinite(s.reading[sig])) continue;
          const double v = pr.value[sig][i];
          // A reading stands for every value that the controller would report as it: only how
          // far the simulated value lies outside that band counts. (Against the band's middle,
          // a reading that stays on one value for minutes would pull the fit towards the
          // rounded value.)
          const double e = s.reading[sig] - v;
          const double out = !censored                  ? e
                             : std::fabs(e) > band[sig] ? e - std::copysign(band[sig], e)
                                                        : 0.0;
          r[n++] = std::isfinite(v) ? out / weight[sig] : 1e3;
        }
        ++i;
      }
    }
    for (; n < residuals; ++n) r[n] = 0;
    return true;
  }
};

// The group's residuals with their Jacobian by central differences of a fixed step in the
// parameters' own scale: the replay steps the plant in fixed steps and quantises the pump drive
// as the controller does, so a step much finer than this would see that grain, not the slope.
class DifferencedCost : public ceres::CostFunction {
 public:
  DifferencedCost(const GroupCost& cost, int n) : cost_(cost), n_(n) {
    mutable_parameter_block_sizes()->push_back(n);
    set_num_residuals(cost.residuals);
  }

  bool Evaluate(double const* const* params, double* residuals, double** jacobians) const override {
    const double* x = params[0];
    const double* blocks[] = {x};
    if (!cost_(blocks, residuals)) return false;
    if (!jacobians || !jacobians[0]) return true;
    const int m = cost_.residuals;
    std::vector<double> xp(x, x + n_), up(m), down(m);
    for (int k = 0; k < n_; ++k) {
      const double* b[] = {xp.data()};
      xp[k] = x[k] + kStep;
      cost_(b, up.data());
      xp[k] = x[k] - kStep;
      cost_(b, down.data());
      xp[k] = x[k];
      for (int r = 0; r < m; ++r) jacobians[0][r * n_ + k] = (up[r] - down[r]) / (2 * kStep);
    }
    return true;
  }

 private:
  static constexpr double kStep = 2e-3;
  GroupCost cost_;
  int n_;
};

struct Solved {
  std::vector<double> x;
  double cost = 0;
  Eigen::MatrixXd jtj;  // J^T J of the weighted residuals
  Eigen::VectorXd colNorm;
  int residuals = 0;
};

Solved solveGroup(const GroupCost& proto, const std::vector<double>& x0, const FitOptions& opt) {
  Solved out;
  out.x = x0;
  const int n = static_cast<int>(proto.active.size());
  out.residuals = proto.residuals;
  auto* cost = new DifferencedCost(proto, n);
  ceres::Problem problem;
  problem.AddResidualBlock(cost, nullptr, out.x.data());
  for (int k = 0; k < n; ++k) {
    const ParamDef& d = paramDefs()[proto.active[k]];
    if (d.logScale) {
      problem.SetParameterLowerBound(out.x.data(), k, std::log(0.05));
      problem.SetParameterUpperBound(out.x.data(), k, std::log(20.0));
    } else {
      sim::StationParams s0 = proto.start;
      const double v0 = *d.ref(s0);
      problem.SetParameterLowerBound(out.x.data(), k, -v0 / d.scale);
      problem.SetParameterUpperBound(out.x.data(), k, 50.0);
    }
  }
  ceres::Solver::Options so;
  so.linear_solver_type = ceres::DENSE_QR;
  so.max_num_iterations = opt.maxIterations;
  so.minimizer_progress_to_stdout = opt.verbose;
  so.function_tolerance = 1e-6;
  so.parameter_tolerance = 1e-5;
  so.num_threads = 1;
  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);
  if (opt.verbose) std::fprintf(stderr, "%s\n", summary.BriefReport().c_str());

  // The uncertainty from the plain residuals (recorded minus simulated) at the solution: a
  // reading's rounding spreads it by a uniform error of one step, and inside the band the fit
  // ignores, the readings still tell the parameters apart only to that spread.
  GroupCost plainProto = proto;
  plainProto.censored = false;
  const DifferencedCost plain(plainProto, n);
  std::vector<double> r(proto.residuals), j(static_cast<size_t>(proto.residuals) * n);
  const double* params[] = {out.x.data()};
  double* jac[] = {j.data()};
  plain.Evaluate(params, r.data(), jac);
  Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> J(
      j.data(), proto.residuals, n);
  out.jtj = J.transpose() * J;
  out.colNorm = J.colwise().norm();
  double c = 0;
  for (double v : r) c += v * v;
  out.cost = c;
  return out;
}

// How many consecutive readings one independent residual is worth: 1 + 2 x the sum of the
// residuals' autocorrelation over the lags until it falls below 0.05. Rounded readings of a slow
// signal keep the same rounding error for minutes, so the plain covariance, which takes every
// reading as independent, would state far too small an uncertainty.
double correlationTime(const GroupCost& cost, const std::vector<double>& x) {
  std::vector<double> r(cost.residuals);
  const double* b[] = {x.data()};
  cost(b, r.data());
  // The residuals per signal and segment, in the order the cost writes them.
  std::vector<std::vector<double>> series;
  size_t at = 0;
  for (const Segment& seg : cost.replay->segments) {
    std::vector<double> per[kSignals];
    for (const Sample& smp : seg.samples) {
      for (int sig = 0; sig < kSignals; ++sig) {
        if ((sig == kPressure) != (cost.group == Group::Fluid)) continue;
        if (!std::isfinite(smp.reading[sig])) continue;
        per[sig].push_back(r[at++]);
      }
    }
    for (auto& v : per) {
      if (v.size() > 1) series.push_back(std::move(v));
    }
  }
  double tauMax = 1.0;
  for (const auto& v : series) {
    double mean = 0;
    for (double e : v) mean += e;
    mean /= v.size();
    double c0 = 0;
    for (double e : v) c0 += (e - mean) * (e - mean);
    if (!(c0 > 0)) continue;
    double tau = 1.0;
    const size_t maxLag = v.size() / 4;
    for (size_t k = 1; k < maxLag; ++k) {
      double c = 0;
      for (size_t t = 0; t + k < v.size(); ++t) c += (v[t] - mean) * (v[t + k] - mean);
      const double rho = c / c0;
      if (rho < 0.05) break;
      tau += 2.0 * rho;
    }
    tauMax = std::max(tauMax, tau);
  }
  return tauMax;
}

// Seconds of replayed time a parameter's part of the plant was exercised, and why not if not.
bool exercised(const ParamDef& d, const Coverage& c, const Replay& rp, std::string* why) {
  const std::string k = d.key;
  auto need = [&](bool ok, const std::string& reason) {
    if (!ok) *why = reason;
    return ok;
  };
  if (d.group == Group::Fluid) {
    if (!rp.readings[kPressure]) return need(false, "no pressure readings");
    if (!need(c.pumpsRunningS >= 1.0, "the pumps never ran")) return false;
    if (k == "fluid.relief_pu" || k == "fluid.relief_resistance") {
      return need(c.reliefOpenS >= 2.0, "the relief valve never opened");
    }
    if (k == "fluid.bypass_resistance") {
      return need(c.bypassOpenS >= 2.0, "the bypass valve was never open on a pressed circuit");
    }
    if (k == "fluid.circuit_ml") {
      return need(c.outletDryS >= 1.0, "the outlet pump never drew the circuit empty");
    }
    if (k == "fluid.nozzle_resistance") {
      return need(c.pressedS >= 10.0, "the circuit was never pressed");
    }
    return true;
  }
  if (!rp.readings[kFluid] && !rp.readings[kMain] && !rp.readings[kAux]) {
    return need(false, "no temperature readings");
  }
  const bool mainHeater = k.find("main_heater") != std::string::npos;
  const bool auxHeater = k.find("aux_heater") != std::string::npos;
  if (mainHeater) return need(c.mainPoweredS >= 5.0, "the main heater was never powered");
  if (auxHeater) return need(c.auxPoweredS >= 5.0, "the aux heater was never powered");
  if (!need(c.mainPoweredS >= 5.0 || c.auxPoweredS >= 5.0, "no heater was ever powered")) {
    return false;
  }
  if (k == "heat.fluid_to_ambient_w_per_k") {
    return need(c.heatedS >= 60.0, "the fluid never stood away from ambient");
  }
  return true;
}

}  // namespace

const std::vector<ParamDef>& paramDefs() {
  static const std::vector<ParamDef> defs = {
      {"fluid.air_cushion_ml", Group::Fluid, airCushion, true, 0},
      {"fluid.nozzle_resistance", Group::Fluid, nozzle, true, 0},
      {"fluid.relief_pu", Group::Fluid, reliefPu, true, 0},
      {"fluid.relief_resistance", Group::Fluid, reliefR, true, 0},
      {"fluid.compliance_ml_per_pu", Group::Fluid, compliance, false, 0.01},
      {"fluid.bypass_resistance", Group::Fluid, bypassR, true, 0},
      {"fluid.circuit_ml", Group::Fluid, circuit, true, 0},
      {"fluid.outlet_pump.stroke_ml", Group::Fluid, outletStroke, true, 0},
      {"heat.main_heater.power_w", Group::Heat, mainPower, true, 0},
      {"heat.main_heater.to_fluid_w_per_k", Group::Heat, mainToFluid, true, 0},
      {"heat.main_heater.to_ambient_w_per_k", Group::Heat, mainToAmbient, true, 0},
      {"heat.aux_heater.power_w", Group::Heat, auxPower, true, 0},
      {"heat.aux_heater.heat_capacity_j_per_k", Group::Heat, auxCapacity, true, 0},
      {"heat.aux_heater.to_fluid_w_per_k", Group::Heat, auxToFluid, true, 0},
      {"heat.aux_heater.to_ambient_w_per_k", Group::Heat, auxToAmbient, true, 0},
      {"heat.fluid_heat_capacity_j_per_k", Group::Heat, fluidCapacity, true, 0},
      {"heat.fluid_to_ambient_w_per_k", Group::Heat, fluidToAmbient, true, 0},
  };
  return defs;
}

double readingStep(const sim::SensorParams& sensors, Signal s, int averaged,
                   double* valuePerCount) {
  const sim::SensorCalibration* cal[] = {&sensors.pressure, &sensors.fluid, &sensors.mainHeater,
                                         &sensors.auxHeater};
  const sim::SensorCalibration& c = *cal[s];
  const double vpc = std::fabs((c.valueB - c.valueA) / (c.rawB - c.rawA));
  if (valuePerCount) *valuePerCount = vpc;
  // The mean of `averaged` counts moves in steps of 1/averaged count.
  return std::max(1.0, s == kMain ? vpc : vpc / std::max(1, averaged));
}

double beyondRounding(const Rms& rms, Signal s, const sim::SensorParams& sensors, int averaged) {
  const double step = readingStep(sensors, s, averaged, nullptr);
  const double v = rms.value[s];
  if (!std::isfinite(v)) return v;
  return std::sqrt(std::max(0.0, v * v - step * step / 12.0));
}

FitResult fitStation(const Replay& replay, const sim::StationParams& start,
                     const sim::SensorParams& sensors, const FitOptions& opt) {
  FitResult res;
  res.params = start;
  const auto& defs = paramDefs();
  sim::StationParams s0 = start;
  for (const ParamDef& d : defs) {
    ParamResult pr;
    pr.key = d.key;
    pr.start = pr.value = *d.ref(s0);
    res.table.push_back(pr);
  }
  Prediction pred;
  simulate(start, replay, opt.maxStepS, &pred);
  res.startRms = rmsError(replay, pred);
  res.coverage = pred.coverage;

  const int averaged = replay.segments.empty() ? 1 : replay.segments[0].averaged;
  // Weights: the spread of a reading that is exactly right but for its rounding and the
  // converter's counts, plus the base machine's stated noise.
  double weight[kSignals];
  for (int s = 0; s < kSignals; ++s) {
    double vpc = 0;
    const double step = readingStep(sensors, static_cast<Signal>(s), averaged, &vpc);
    const sim::SensorCalibration* cal[] = {&sensors.pressure, &sensors.fluid, &sensors.mainHeater,
                                           &sensors.auxHeater};
    const double noise = cal[s]->noiseCounts * vpc;
    weight[s] = std::sqrt(step * step / 12.0 + noise * noise);
  }

  int solves[2] = {0, 0};
  // The fluid and the heat share no parameter and no residual: each is its own problem, and the
  // two run side by side (the heat's replay touches none of the firmware's globals, which the
  // fluid's pressure loop uses).
  auto fitGroup = [&](Group g) {
    GroupCost proto;
    proto.replay = &replay;
    proto.group = g;
    proto.start = start;
    proto.maxStepS = opt.maxStepS;
    for (int s = 0; s < kSignals; ++s) {
      proto.weight[s] = weight[s];
      double vpc = 0;
      readingStep(sensors, static_cast<Signal>(s), averaged, &vpc);
      // Rounded to the whole unit, from a count (or the mean of `averaged` counts).
      proto.band[s] = 0.5 + 0.5 * (s == kMain ? vpc : vpc / std::max(1, averaged));
    }
    proto.residuals = 0;
    for (int s = 0; s < kSignals; ++s) {
      if ((s == kPressure) == (g == Group::Fluid)) {
        proto.residuals += static_cast<int>(replay.readings[s]);
      }
    }
    std::vector<int> active;
    for (size_t i = 0; i < defs.size(); ++i) {
      if (defs[i].group != g) continue;
      std::string why;
      if (exercised(defs[i], res.coverage, replay, &why)) {
        active.push_back(static_cast<int>(i));
      } else {
        res.table[i].why = why;
      }
    }
    std::vector<double> x(active.size(), 0.0);
    for (int round = 0; !active.empty() && proto.residuals > 0 && round < 20; ++round) {
      proto.active = active;
      const Solved sol = solveGroup(proto, x, opt);
      ++solves[g == Group::Fluid ? 0 : 1];
      x = sol.x;
      const int n = static_cast<int>(active.size());
      const int dof = std::max(1, sol.residuals - n);
      GroupCost plainProto = proto;
      plainProto.censored = false;
      const double tau = correlationTime(plainProto, x);
      const double s2 = std::max(sol.cost / dof, 1e-12) * tau;
      if (opt.verbose) {
        std::fprintf(stderr, "%s: %d parameters, cost %g, correlation time %g readings\n",
                     g == Group::Fluid ? "fluid" : "heat", n, sol.cost, tau);
      }
      // Columns scaled to unit length: what is left is how the parameters' effects overlap.
      Eigen::VectorXd d(n);
      for (int k = 0; k < n; ++k) d(k) = sol.jtj(k, k) > 0 ? 1.0 / std::sqrt(sol.jtj(k, k)) : 0.0;
      const Eigen::MatrixXd norm = d.asDiagonal() * sol.jtj * d.asDiagonal();
      Eigen::JacobiSVD<Eigen::MatrixXd> svd(norm, Eigen::ComputeFullV);
      const Eigen::VectorXd sv = svd.singularValues();
      std::vector<int> drops;
      std::string why;
      int dead = -1;
      for (int k = 0; k < n && dead < 0; ++k) {
        if (d(k) == 0.0) dead = k;
      }
      if (dead >= 0) {
        drops.push_back(dead);
        why = "the readings do not change with it";
      } else if (sv(n - 1) < 1e-10 * sv(0)) {
        // A direction the readings do not see at all: the parameter with the largest share of
        // it trades off with the next largest.
        const Eigen::VectorXd v = svd.matrixV().col(n - 1).cwiseAbs();
        int a = 0, b = -1;
        v.maxCoeff(&a);
        for (int k = 0; k < n; ++k) {
          if (k != a && (b < 0 || v(k) > v(b))) b = k;
        }
        drops.push_back(a);
        why = b >= 0 ? std::string("trades off exactly with ") + defs[active[b]].key
                     : std::string("the readings do not change with it");
      } else {
        const Eigen::MatrixXd cov = d.asDiagonal() * svd.matrixV() *
                                    sv.cwiseInverse().asDiagonal() * svd.matrixV().transpose() *
                                    d.asDiagonal() * s2;
        sim::StationParams p = proto.paramsAt(x.data());
        std::vector<double> rel(n);
        for (int k = 0; k < n; ++k) {
          const ParamDef& def = defs[active[k]];
          const double v = *def.ref(p);
          // The replay resolves no finer than kResolution of a value (the controller's pump
          // drive moves in whole microseconds of pulse, and the fit differences in steps of
          // 0.2 %): an uncertainty below that would claim more than the replay can tell.
          const double sx =
              std::hypot(std::sqrt(std::max(0.0, cov(k, k))), def.logScale ? kResolution : 0.0);
          rel[k] = def.logScale ? sx : sx * def.scale / std::max(std::fabs(v), def.scale);
          res.table[active[k]].value = v;
          res.table[active[k]].sigma = def.logScale ? v * sx : def.scale * sx;
        }
        auto corr = [&](int a, int b) {
          return cov(a, b) / std::sqrt(std::max(1e-300, cov(a, a) * cov(b, b)));
        };
        auto partner = [&](int a, double* rho) {
          int best = -1;
          *rho = 0;
          for (int k = 0; k < n; ++k) {
            if (k != a && std::fabs(corr(a, k)) > std::fabs(*rho)) {
              *rho = corr(a, k);
              best = k;
            }
          }
          return best;
        };
        auto because = [&](int k) {
          double rho = 0;
          const int b = partner(k, &rho);
          std::string w = "the recordings fix it only to +-" + fmt(100 * rel[k], 2) + " %";
          if (b >= 0 && std::fabs(rho) > 0.9) {
            w += ": it trades off with " + std::string(defs[active[b]].key) + " (correlation " +
                 fmt(rho, 3) + ")";
          }
          return w;
        };
        // Of two that trade off, the one listed later in paramDefs() goes: the circuit's and the
        // heaters' main parts come first there.
        auto dropFor = [&](int k) {
          double rho = 0;
          const int b = partner(k, &rho);
          return b > k && std::fabs(rho) > 0.9 ? b : k;
        };
        // Hopeless ones all at once (they blur the rest), but of a pair only one; else the worst
        // of those past the bound.
        std::vector<bool> gone(n, false);
        int worst = -1;
        for (int k = n - 1; k >= 0; --k) {
          if (rel[k] > opt.maxRelativeSigma && (worst < 0 || rel[k] > rel[worst])) worst = k;
          if (rel[k] <= 1.0) continue;
          double rho = 0;
          const int b = partner(k, &rho);
          if (b >= 0 && std::fabs(rho) > 0.9 && gone[b]) continue;
          const int d = dropFor(k);
          if (!gone[d]) {
            gone[d] = true;
            drops.push_back(d);
          }
        }
        if (drops.empty() && worst >= 0) drops.push_back(dropFor(worst));
        if (!drops.empty()) {
          for (int k : drops) res.table[active[k]].why = because(k);
        } else {
          for (int a = 0; a < n && drops.empty(); ++a) {
            double rho = 0;
            const int b = partner(a, &rho);
            if (b >= 0 && std::fabs(rho) > opt.maxCorrelation) {
              const int k = std::max(a, b);
              drops.push_back(k);
              why = "trades off with " + std::string(defs[active[k == a ? b : a]].key) +
                    " (correlation " + fmt(rho, 4) + ")";
            }
          }
        }
      }
      if (!why.empty()) {
        for (int k : drops) res.table[active[k]].why = why;
      }
      if (drops.empty()) {
        for (int k = 0; k < n; ++k) res.table[active[k]].fitted = true;
        break;
      }
      std::sort(drops.rbegin(), drops.rend());
      for (int k : drops) {
        res.table[active[k]].value = res.table[active[k]].start;
        res.table[active[k]].sigma = 0;
        active.erase(active.begin() + k);
        x.erase(x.begin() + k);
      }
    }
    for (int i : active) {
      if (!res.table[i].fitted) {
        res.table[i].value = res.table[i].start;
        if (res.table[i].why.empty()) res.table[i].why = "the fit did not settle";
      }
    }
  };
  std::thread heat(fitGroup, Group::Heat);
  fitGroup(Group::Fluid);
  heat.join();
  res.solves = solves[0] + solves[1];

  for (size_t i = 0; i < defs.size(); ++i) {
    if (res.table[i].fitted) *defs[i].ref(res.params) = res.table[i].value;
  }
  simulate(res.params, replay, opt.maxStepS, &pred);
  res.rms = rmsError(replay, pred);
  res.coverage = pred.coverage;
  // Sensor noise from what is left: the residual's spread above what the rounding explains. For
  // the pressure only outside RUN, where the replay drives the pumps as recorded: in RUN the
  // replayed loop's rest pressure differs a little from the real loop's, which is no noise.
  double sum[kSignals] = {0, 0, 0, 0};
  size_t count[kSignals] = {0, 0, 0, 0}, at = 0;
  for (const Segment& seg : replay.segments) {
    for (const Sample& x : seg.samples) {
      for (int s = 0; s < kSignals; ++s) {
        const double e = x.reading[s] - pred.value[s][at];
        if (std::isfinite(e) && !(s == kPressure && x.run)) {
          sum[s] += e * e;
          ++count[s];
        }
      }
      ++at;
    }
  }
  for (int s = 0; s < kSignals; ++s) {
    double vpc = 0;
    const double step = readingStep(sensors, static_cast<Signal>(s), averaged, &vpc);
    res.noise[s].valuePerCount = vpc;
    if (!count[s]) continue;
    const double var = sum[s] / count[s] - step * step / 12.0;
    // The controller's filter took the mean of `averaged` noisy passes.
    res.noise[s].counts = var > 0 ? std::sqrt(var * (s == kMain ? 1 : averaged)) / vpc : 0.0;
  }
  return res;
}

}  // namespace fit
}  // namespace commission
