#include <Arduino.h>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "process/QELO_PROCESS.h"

const float HEATER_HYSTERESIS = 0.3f;
const float MAX_RATE_C_PER_SEC = 0.05f;
const float DROP_AMOUNT = 3.0f;
const float MAX_RAMP_STEP = 1.0f;
const float GENTLE_RAMP_STEP = 0.5f;
const float TRIM_DOWN_STEP = 0.3f;
const float MIN_HEATER_MARGIN = 0.0f;
const float FLUID_HYST_C[HEATER_COUNT] = {1.0f, 1.0f, 1.0f, 1.0f};
const uint32_t MIN_ON_MS[HEATER_COUNT] = {5000, 5000, 5000, 5000};
const uint32_t MIN_OFF_MS[HEATER_COUNT] = {5000, 5000, 5000, 5000};
const uint32_t SWITCH_GUARD_MS[HEATER_COUNT] = {250, 250, 250, 250};

namespace {
const uint32_t kAdaptPeriodMs = 5000;
}  // namespace

MyTimer HeaterTimer[NUM_STATIONS] = {MyTimer(kAdaptPeriodMs), MyTimer(kAdaptPeriodMs),
                                     MyTimer(kAdaptPeriodMs), MyTimer(kAdaptPeriodMs)};
bool heaterOn[NUM_STATIONS] = {false, false, false, false};
uint32_t lastSwitchMs[NUM_STATIONS] = {0, 0, 0, 0};
float lastFluidTemp[NUM_STATIONS] = {0.0f, 0.0f, 0.0f, 0.0f};
uint32_t lastTempTime[NUM_STATIONS] = {0, 0, 0, 0};

namespace {

const double kAuxOnVolts = 10.0;
const double kAuxOffVolts = 0.0;
const float kFarBelow = 3.0f;   // fluid this far below target: full ramp of the aux setpoint
const float kBelow = 0.5f;      // ... this far below: gentle ramp
const float kAboveLow = -0.5f;  // between these two above target: trim the setpoint down
const float kAboveHigh = -3.0f;

}  // namespace

void Do_Heater_Control(int i) {
  Do_auxHeater_Control(i);
  Do_mainHeater_Control(i);
}

void Do_auxHeater_Control(int i) {
  const float fluidTemp = static_cast<float>(FluidTemperature_STATE[i]);
  const float fluidTarget = static_cast<float>(FluidTemperature_SETPOINT[i]);
  float heaterSP = static_cast<float>(AUXHeaterTemperature_SETPOINT[i]);
  const uint32_t now = millis();

  // Without a fluid reading there is nothing to heat against: the heater goes off rather than
  // keep its last state unsupervised. The setpoint is left for when the reading returns.
  if (fluidTemp == QELO_INVALID_READING) {
    auxHeaterSSR[i].write(kAuxOffVolts);
    return;
  }

  // On/off around the setpoint from before this call's adaptation.
  const double auxTemp = AUXHeaterTemperature_STATE[i];
  if (auxTemp > static_cast<double>(heaterSP + HEATER_HYSTERESIS) || fluidTemp > fluidTarget) {
    auxHeaterSSR[i].write(kAuxOffVolts);
  } else if (auxTemp < static_cast<double>(heaterSP - HEATER_HYSTERESIS)) {
    auxHeaterSSR[i].write(kAuxOnVolts);
  }

  if (!HeaterTimer[i].isReady()) return;

  const float dt = static_cast<float>(static_cast<uint32_t>(now - lastTempTime[i]) / 1000.0);
  if (dt > 0.0f && (fluidTemp - lastFluidTemp[i]) / dt > MAX_RATE_C_PER_SEC) {
    // Rising too fast: back off before the fluid overshoots.
    heaterSP -= DROP_AMOUNT;
  } else {
    const float delta = fluidTarget - fluidTemp;
    if (delta > kFarBelow) {
      heaterSP += MAX_RAMP_STEP;
    } else if (delta > kBelow) {
      heaterSP += GENTLE_RAMP_STEP;
    } else if (delta > kAboveHigh && delta < kAboveLow) {
      heaterSP -= TRIM_DOWN_STEP;
    }
  }
  lastTempTime[i] = now;
  lastFluidTemp[i] = fluidTemp;

  // Upper limit first, so a fluid target above the heater limit still wins.
  if (heaterSP > MAX_HEATER_TEMP_C) heaterSP = static_cast<float>(MAX_HEATER_TEMP_C);
  if (heaterSP < fluidTarget + MIN_HEATER_MARGIN) heaterSP = fluidTarget + MIN_HEATER_MARGIN;

  AUXHeaterTemperature_SETPOINT[i] = heaterSP;
  HeaterTimer[i].reset();
}

void Do_mainHeater_Control(int i) {
  if (i < 0 || i >= HEATER_COUNT) return;
  const uint32_t now = millis();

  // Held off while too hot; the minimum off time counts from the last such call.
  if (MainHeaterTemperature_STATE[i] >= MAX_HEATER_TEMP_C) {
    lastSwitchMs[i] = now;
    heaterOn[i] = false;
    mainHeaterSSR[i].write(0);
    return;
  }

  const uint32_t elapsed = now - lastSwitchMs[i];
  if (elapsed < SWITCH_GUARD_MS[i]) {
    mainHeaterSSR[i].write(heaterOn[i] ? 1 : 0);
    return;
  }

  const float setpt = static_cast<float>(FluidTemperature_SETPOINT[i]);
  const float onThresh = setpt - FLUID_HYST_C[i];
  const float offThresh = setpt + FLUID_HYST_C[i];

  if (heaterOn[i]) {
    if (elapsed >= MIN_ON_MS[i] && FluidTemperature_STATE[i] >= offThresh) {
      heaterOn[i] = false;
      lastSwitchMs[i] = now;
    }
  } else {
    if (elapsed >= MIN_OFF_MS[i] && FluidTemperature_STATE[i] <= onThresh) {
      heaterOn[i] = true;
      lastSwitchMs[i] = now;
    }
  }
  mainHeaterSSR[i].write(heaterOn[i] ? 1 : 0);
}
