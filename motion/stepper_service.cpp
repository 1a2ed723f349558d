// Start-up probe of the drivers and actuators, and the periodic service pass: keep-alives,
// positions, limit-switch back-off and the homing time limit.
#include "config/QELO_SMC_PROTOCOL.h"
#include "motion/stepper_internal.h"

// Finds the drivers once at start-up, then keeps them supplied and supervised. initStepper sets
// the online flags that the other motion code checks, and serviceStepper, called often, does its
// work at most once per SERVICE_INTERVAL_MS. For each online axis it either follows a homing run
// against its time limit or reacts to the limit switches. The arrays below carry that state
// between passes and are also written by stepperHome and startLimitBackoff.
uint32_t lastServiceMs = 0;
bool homeTimeoutArmed[QELO_STEPPER_AXIS_COUNT] = {};
uint32_t homeStartMs[QELO_STEPPER_AXIS_COUNT] = {};
// Set when a homing run or back-off ran out of time. While one limit stays active the axis is then
// held instead of backed off again; release of both limits or a new stepperHome clears it.
bool limitRecoveryTimedOut[QELO_STEPPER_AXIS_COUNT] = {};

void printAxisStatus(uint8_t axis, bool online) {
  if (!stepperConsoleOpen()) return;
  Serial.print("[QELO_STEPPER] Axis ");
  Serial.print(axis);
  Serial.print(" Tic I2C address ");
  Serial.print(stepperGetAddress(axis));
  Serial.println(online ? " ONLINE" : " NOT FOUND");
}

namespace {

void printActuatorStatus(uint8_t actuator, bool online) {
  if (!stepperConsoleOpen()) return;
  Serial.print("[QELO_STEPPER] Actuator ");
  Serial.print(actuator);
  Serial.print(" SMC G2 I2C address ");
  Serial.print(actuatorAddress[actuatorIndex(actuator)]);
  Serial.println(online ? " ONLINE" : " NOT FOUND");
}

}  // namespace

void initStepper() {
  printStepperStatus("Pololu Tic I2C stepper layer starting");
  for (uint8_t axis = 1; axis <= QELO_STEPPER_AXIS_COUNT; ++axis) {
    QELO_StepperAxisState& st = axisState[axisIndex(axis)];
    st.online = i2cDevicePresent(st.address);
    printAxisStatus(axis, st.online);
    // An absent driver is skipped here and stays offline, as serviceStepper does not probe again.
    if (!st.online) continue;
    TicI2C* tic = ticForAxis(axis);
    tic->resetCommandTimeout();
    tic->clearDriverError();
    tic->energize();
    tic->exitSafeStart();
    applyMotionSettings(axis);
  }

  printStepperStatus("Pololu SMC G2 I2C actuator layer starting");
  for (uint8_t actuator = 1; actuator <= QELO_ACTUATOR_AXIS_COUNT; ++actuator) {
    const uint8_t i = actuatorIndex(actuator);
    actuatorOnline[i] = i2cDevicePresent(actuatorAddress[i]);
    printActuatorStatus(actuator, actuatorOnline[i]);
    if (actuatorOnline[i]) smcWriteCommand(actuator, qelo_smc::kExitSafeStart);
  }
}

void serviceStepper() {
  const uint32_t now = millis();
  // Unsigned subtraction stays right when millis() wraps: from 4294967290 to 10 gives 16 ms.
  if (now - lastServiceMs < SERVICE_INTERVAL_MS) return;
  lastServiceMs = now;

  // A moving actuator gets its speed again on every pass.
  for (uint8_t actuator = 1; actuator <= QELO_ACTUATOR_AXIS_COUNT; ++actuator) {
    const uint8_t i = actuatorIndex(actuator);
    if (actuatorCommandedSpeed[i] != 0 && actuatorOnline[i]) {
      smcSetMotorSpeed(actuator, actuatorCommandedSpeed[i]);
    }
  }

  for (uint8_t axis = 1; axis <= QELO_STEPPER_AXIS_COUNT; ++axis) {
    if (!axisReady(axis)) continue;
    TicI2C* tic = ticForAxis(axis);
    const uint8_t i = axisIndex(axis);
    tic->resetCommandTimeout();
    const bool homing = tic->getHomingActive();
    const bool forwardLimit = tic->getForwardLimitActive();
    const bool reverseLimit = tic->getReverseLimitActive();

    // The switches are judged only outside homing, because a homing run meets its switch on
    // purpose.
    if (!homing) {
      // With both active there is no direction to back off in, so the axis is held on each pass.
      if (forwardLimit && reverseLimit) {
        tic->haltAndHold();
        homeTimeoutArmed[i] = false;
        if (stepperConsoleOpen()) {
          Serial.print("[QELO_STEPPER] BOTH LIMITS ACTIVE axis=");
          Serial.print(axis);
          Serial.println(" held; check switches/wiring");
        }
        continue;
      }
      if (!forwardLimit && !reverseLimit) limitRecoveryTimedOut[i] = false;
      if (limitRecoveryTimedOut[i]) {
        tic->haltAndHold();
        continue;
      }
      if (forwardLimit || reverseLimit) {
        startLimitBackoff(axis, forwardLimit);
        // Going on would reach the line that disarms the time limit just started.
        continue;
      }
      homeTimeoutArmed[i] = false;
      axisState[i].lastKnownPosition = positionFromTicUnits(tic->getCurrentPosition());
    }

    if (homeTimeoutArmed[i] && now - homeStartMs[i] >= QELO_TIC_HOME_TIMEOUT_MS) {
      // Asked again because the run may have finished since the first reading; a finished run is
      // not a timeout.
      if (tic->getHomingActive()) {
        tic->haltAndHold();
        limitRecoveryTimedOut[i] = true;
        if (stepperConsoleOpen()) {
          Serial.print("[QELO_STEPPER] HOME TIMEOUT axis=");
          Serial.print(axis);
          Serial.println(" stopped after 30 seconds");
        }
      }
      homeTimeoutArmed[i] = false;
    }
  }
}
