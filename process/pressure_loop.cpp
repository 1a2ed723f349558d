#include <Arduino.h>
#include <math.h>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "process/QELO_PROCESS.h"

uint32_t lastCompute[NUM_STATIONS] = {0, 0, 0, 0};
double iTerm[NUM_STATIONS] = {0.0, 0.0, 0.0, 0.0};
MyTimer StartupTimer[NUM_STATIONS] = {MyTimer(StartupTimer_SETUP), MyTimer(StartupTimer_SETUP),
                                      MyTimer(StartupTimer_SETUP), MyTimer(StartupTimer_SETUP)};

namespace {

const double kMinPressure = -500.0;          // valid range is (kMinPressure, MAX_PRESSURE)
const double kStartupOutletFraction = 0.25;  // outlet share of the flow while starting up
const double kMinTrimWidth = 1.0;            // an inverted or empty trim window gets this width
const double kTopWindowLo = 99.0;            // window used when the lower bound reaches 100 %
const double kTopWindowHi = 100.0;
const double kIntegralDeadBand = 3.0;  // the integral moves only beyond this error
const double kMsPerSecond = 1000.0;

// Lower bound tested first, so an inverted pair resolves to the lower bound.
double clampLowFirst(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

double clampedFlow(int i) {
  return clampLowFirst(Flow_SETPOINT[i], 0.0, 100.0);
}

}  // namespace

void Reset_PIG(int i) {
  lastCompute[i] = 0;
  iTerm[i] = 0.0;
}

void Compute_PIG(int i) {
  // Out of range (NaN included): both pumps stop. lastCompute stays, so the next valid step
  // integrates over the whole gap and is then bounded by the anti-windup clamp.
  const double p = Pressure_STATE[i];
  if (!(p > kMinPressure && p < MAX_PRESSURE)) {
    pumpIN[i].write(0.0);
    pumpOUT[i].write(0.0);
    iTerm[i] = 0.0;
    return;
  }

  const uint32_t now = millis();

  if (lastCompute[i] == 0) {
    lastCompute[i] = now;
    const double flow = clampedFlow(i);
    pumpIN[i].write(flow);
    pumpOUT[i].write(flow);
    iTerm[i] = 0.0;
    return;
  }

  // Unsigned on both sides: wraps of millis() are harmless, and a negative period setting
  // never lets a step through.
  const uint32_t elapsed = now - lastCompute[i];
  if (elapsed < static_cast<uint32_t>(PIDdt_SETPOINT)) return;
  lastCompute[i] = now;
  const double dt = elapsed / kMsPerSecond;

  const double flow = clampedFlow(i);

  if (!StartupTimer[i].isReady()) {
    pumpIN[i].write(flow);
    pumpOUT[i].write(flow * kStartupOutletFraction);
    iTerm[i] = 0.0;
    return;
  }

  const double pressureError = p - Pressure_SETPOINT[i];

  double trimLo = PID_TRIM_LO_SETPOINT[i];
  double trimHi = PID_TRIM_HI_SETPOINT[i];
  if (trimLo >= trimHi) trimHi = trimLo + kMinTrimWidth;

  double cmdOutMin = clampLowFirst(flow + trimLo, 0.0, 100.0);
  double cmdOutMax = clampLowFirst(flow + trimHi, 0.0, 100.0);
  if (cmdOutMax <= cmdOutMin) {
    if (cmdOutMin >= 100.0) {
      cmdOutMin = kTopWindowLo;
      cmdOutMax = kTopWindowHi;
    } else {
      cmdOutMax = cmdOutMin + kMinTrimWidth;
    }
    cmdOutMin = clampLowFirst(cmdOutMin, 0.0, 100.0);
    cmdOutMax = clampLowFirst(cmdOutMax, 0.0, 100.0);
  }

  const double lo = cmdOutMin - flow;
  const double hi = cmdOutMax - flow;

  const double pTerm = pressureError * P_SETPOINT[i];
  if (fabs(pressureError) > kIntegralDeadBand) {
    iTerm[i] = fma(pressureError * I_SETPOINT[i], dt, iTerm[i]);
  }
  iTerm[i] = clampLowFirst(iTerm[i], lo, hi);

  const double pidTrim = clampLowFirst(iTerm[i] + pTerm, lo, hi);
  const double cmdOut = clampLowFirst(flow + pidTrim, cmdOutMin, cmdOutMax);

  pumpIN[i].write(flow);
  pumpOUT[i].write(cmdOut);
}
