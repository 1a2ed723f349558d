// A compact model of the controller's station laws (pump pulse mapping, moving averages and
// scaling, the pressure PI loop with its start-up phase, the two heater controllers), enough to
// close the loop around the plant without the firmware. Used to check that the plant's default
// parameters make the controller's defaults work.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numeric>

#include "sim/plant/plant.h"
#include "sim/plant/sensor.h"

namespace qtest {

// Turns a speed in percent into a pulse and the total of that pulse plus a fixed 10000 pause. Any
// speed above zero starts from 4500, so 50 gives 4500 + 5500 * 0.5 = 7250 and returns {17250,
// 7250}. Zero is handled apart, as it would otherwise still get the 4500 pulse.
inline sim::PwmDrive solenoidDrive(double speed) {
  speed = std::clamp(speed, 0.0, 100.0);
  if (speed <= 0.0) return {10000, 0};
  const double low = 0.45 * 10000;
  auto pulse = static_cast<uint32_t>(static_cast<float>(low + (10000 - low) * speed / 100.0));
  pulse = std::min<uint32_t>(pulse, 10000);
  return {pulse + 10000, pulse};
}

struct MovingAverage {
  explicit MovingAverage(size_t n) : n(n) {}
  double add(double v) {
    q.push_back(v);
    if (q.size() > n) q.pop_front();
    // Divides by the full window, not by the samples held: with n = 5 a first sample of 100 gives
    // 20, and the true mean appears from the fifth sample on.
    return std::accumulate(q.begin(), q.end(), 0.0) / n;  // zeros fill a young window
  }
  size_t n;
  std::deque<double> q;
};

// Call readSensors() first, then the two steps with the same time in milliseconds; each step
// leaves its result in the outputs. A temperature of 999 stands for no usable reading.
struct StationController {
  // Settings.
  double pressureSp = 0, flowSp = 0, fluidSp = 0, auxSp = 3.0;
  double P = 0.1, I = 0.001, trimLo = -5, trimHi = 5, maxHeaterC = 100.0;
  // Loop state.
  double iTerm = 0;
  // lastCompute at 0 means the pressure loop has not run yet, so the first call must come with a
  // time above 0.
  uint32_t lastCompute = 0, startupUntil = 10000;
  bool heaterOn = false;
  uint32_t lastSwitch = 0, heaterTimerStart = 0, lastTempTime = 0;
  float lastFluid = 0;
  // Readings.
  double pressure = 0, fluidC = 999, auxC = 999, mainC = 999;
  MovingAverage pAvg{5}, fAvg{5}, aAvg{5};
  // Outputs.
  double inPct = 0, outPct = 0;
  bool mainOn = false;
  double auxVolts = 0;

  // Averages the raw counts before scaling them, except for the main heater, which is taken
  // unfiltered. Values pass through float to give the loop single-precision readings.
  void readSensors(const sim::StationCounts& c, const sim::SensorParams& sp) {
    pressure = static_cast<float>(sim::valueFor(sp.pressure, pAvg.add(c.pressure)));
    auto temp = [](double t) { return t < 0 ? 999.0 : t; };
    fluidC = temp(static_cast<float>(sim::valueFor(sp.fluid, fAvg.add(c.fluid))));
    auxC = temp(static_cast<float>(sim::valueFor(sp.auxHeater, aAvg.add(c.auxHeater))));
    mainC = temp(static_cast<float>(sim::valueFor(sp.mainHeater, c.mainHeater)));
  }

  void pressureStep(uint32_t now) {
    // Written as a negated range so that a NaN reading also stops the pumps.
    if (!(pressure > -500.0 && pressure < 500.0)) {
      inPct = outPct = 0;
      iTerm = 0;
      return;
    }
    const double flow = std::clamp(flowSp, 0.0, 100.0);
    if (lastCompute == 0) {
      lastCompute = now;
      inPct = outPct = flow;
      return;
    }
    const uint32_t elapsed = now - lastCompute;
    // lastCompute stays untouched on an early call, so short intervals add up until 100 ms have
    // passed.
    if (elapsed < 100) return;
    lastCompute = now;
    const double dt = elapsed / 1000.0;
    // During start-up the outlet runs at a quarter of the inlet, which lets pressure build; the
    // integral is held at zero so none of this error is carried over.
    if (now < startupUntil) {
      inPct = flow;
      outPct = flow * 0.25;
      iTerm = 0;
      return;
    }
    // Positive when the pressure is too high, which speeds up the outlet. With flow 50, setpoint
    // 20 and reading 30, the proportional part adds 10 * 0.1 = 1 and the outlet runs at about 51.
    const double err = pressure - pressureSp;
    double lo = trimLo, hi = trimHi;
    if (lo >= hi) hi = lo + 1.0;
    double mn = std::clamp(flow + lo, 0.0, 100.0), mx = std::clamp(flow + hi, 0.0, 100.0);
    if (mx <= mn) {
      if (mn >= 100) {
        mn = 99;
        mx = 100;
      } else {
        mx = mn + 1;
      }
    }
    // Brings the trim limits back in line with the clamped pump range: at flow 98 and trims of
    // +/-5 the range is 93 to 100, so the trim may go from -5 to only +2.
    lo = mn - flow;
    hi = mx - flow;
    // Within 3 of the setpoint the integral rests and only the proportional part acts. The clamp
    // after it stops the integral from growing while the outlet is at its limit.
    if (std::fabs(err) > 3.0) iTerm += err * I * dt;
    iTerm = std::clamp(iTerm, lo, hi);
    const double trim = std::clamp(iTerm + err * P, lo, hi);
    inPct = flow;
    outPct = std::clamp(flow + trim, mn, mx);
  }

  void heaterStep(uint32_t now) {
    // Aux heater.
    if (fluidC != 999.0) {
      const float hsp = static_cast<float>(auxSp);
      // Between 0.3 below and 0.3 above the aux setpoint the voltage keeps its last value, so the
      // heater does not chatter. Fluid above its own setpoint turns it off in any case.
      if (auxC > hsp + 0.3f || fluidC > fluidSp) {
        auxVolts = 0;
      } else if (auxC < hsp - 0.3f) {
        auxVolts = 10;
      }
      // Every 5 s the aux setpoint itself is moved: down 3 when the fluid rises faster than 0.05
      // degrees per second, otherwise by its distance from the target. Fluid at 40 with a target
      // of 45 adds 1.
      if (now - heaterTimerStart >= 5000) {
        float sp = hsp;
        const float dt = (now - lastTempTime) / 1000.0f;
        const float ft = static_cast<float>(fluidC);
        if (dt > 0 && (ft - lastFluid) / dt > 0.05f) {
          sp -= 3.0f;
        } else {
          const float d = static_cast<float>(fluidSp) - ft;
          if (d > 3.0f) {
            sp += 1.0f;
          } else if (d > 0.5f) {
            sp += 0.5f;
          } else if (d > -3.0f && d < -0.5f) {
            sp -= 0.3f;
          }
        }
        lastTempTime = now;
        lastFluid = ft;
        if (sp > maxHeaterC) sp = static_cast<float>(maxHeaterC);
        // Applied after the upper limit, so the fluid setpoint wins if the two conflict. It also
        // lifts the initial 3.0 to the fluid setpoint at the first adjustment.
        if (sp < fluidSp) sp = static_cast<float>(fluidSp);
        auxSp = sp;
        heaterTimerStart = now;
      }
    }
    // Main heater.
    if (mainC >= maxHeaterC) {
      // Restarting the timer here keeps the heater off for at least 5 s after the element has
      // dropped below the limit. With the default limit of 100 a reading of 999 lands here too.
      lastSwitch = now;
      heaterOn = false;
    } else if (now - lastSwitch >= 250) {
      const uint32_t elapsed = now - lastSwitch;
      if (heaterOn) {
        // Switches 1 degree either side of the setpoint and no sooner than 5 s after the last
        // switch: with a target of 45, on at 44 and off at 46.
        if (elapsed >= 5000 && fluidC >= fluidSp + 1.0) {
          heaterOn = false;
          lastSwitch = now;
        }
      } else if (elapsed >= 5000 && fluidC <= fluidSp - 1.0) {
        heaterOn = true;
        lastSwitch = now;
      }
    }
    mainOn = heaterOn;
  }
};

// Runs the station's controller against the plant, one control period (100 ms) at a time.
struct ClosedLoop {
  explicit ClosedLoop(const sim::PlantParams& p = sim::PlantParams()) : plant(p) {}

  // The plant moves first and the controller then reacts, so its outputs take effect in the next
  // 100 ms step. Time carries on between calls, and a fraction of a step is dropped: 0.25 s runs
  // two steps.
  void run(double seconds, int station = 0) {
    const int steps = static_cast<int>(seconds * 10);
    for (int k = 0; k < steps; ++k) {
      now += 100;
      plant.step(0.1);
      ctl.readSensors(plant.sample(station), plant.params().sensors);
      ctl.pressureStep(now);
      ctl.heaterStep(now);
      auto& in = plant.station(station).inputs;
      in.fluid.inletPump = solenoidDrive(ctl.inPct);
      in.fluid.outletPump = solenoidDrive(ctl.outPct);
      in.thermal.mainSsrOn = ctl.mainOn;
      in.thermal.auxSsrVolts = ctl.auxVolts;
      in.thermal.relayClosed = relayClosed;
    }
  }

  sim::Plant plant;
  StationController ctl;
  uint32_t now = 0;
  bool relayClosed = true;
};

}  // namespace qtest
