// Print-bar sequences on print bar 1 (spit, print, wipe), one step per scan, and the
// reversal of actuator 1 on stepper axis 1's RX input.
#include "core/process_image.h"
#include "motion/QELO_STEPPER_R1.h"

// Takes the lift and tray of print bar 1 through three command sequences and, separately, drives
// actuator 1 back when stepper axis 1's RX input goes low. Each call of Do_SystemCommand refreshes
// the motion limits and advances at most one sequence. A sequence keeps its place in its own step
// variable, so a call starts a move or checks for arrival and returns without waiting for the
// motor. handleLimitSwitches remembers a reversal in progress in rxRecoveryActive.
bool rxRecoveryActive = false;

namespace {

const uint32_t kPrintbarSpeed = 2000;
const uint32_t kPrintbarAccel = 500;
const int32_t kTrayHome = 0;

uint8_t lift() {
  return printbarAxis[0].lift;
}
uint8_t tray() {
  return printbarAxis[0].tray;
}

bool liftAt(int32_t position) {
  return stepperGetPosition(lift()) == position;
}
bool trayAt(int32_t position) {
  return stepperGetPosition(tray()) == position;
}

}  // namespace

void Do_SystemCommand() {
  // Sent on each call, even with no command pending. The setters also store the values, and
  // stepperMoveTo sends them again through applyMotionSettings.
  stepperSetSpeed(lift(), kPrintbarSpeed);
  stepperSetAccel(lift(), kPrintbarAccel);
  stepperSetSpeed(tray(), kPrintbarSpeed);
  stepperSetAccel(tray(), kPrintbarAccel);

  // Spit goes before print, and print before wipe. A command flag stays set until its sequence
  // returns true.
  if (spitCommand) {
    if (Do_Spit()) spitCommand = false;
  } else if (printCommand) {
    if (Do_Print()) printCommand = false;
  } else if (wipeCommand) {
    if (Do_Wipe()) wipeCommand = false;
  }
}

// The tray is not started until the lift has arrived. A full run takes at least three calls: start
// the lift, see it arrive and start the tray, see the tray arrive.
bool Do_Spit() {
  switch (spitStep) {
    case STEP_START:
      stepperMoveTo(lift(), LiftSpit_SETPOINT);
      spitStep = STEP_WAIT_LIFT_SPIT;
      return false;
    case STEP_WAIT_LIFT_SPIT:
      if (liftAt(LiftSpit_SETPOINT)) {
        stepperMoveTo(tray(), TraySpit_SETPOINT);
        spitStep = STEP_WAIT_TRAY_SPIT;
      }
      return false;
    case STEP_WAIT_TRAY_SPIT:
      if (!trayAt(TraySpit_SETPOINT)) return false;
      spitStep = STEP_START;
      return true;
    // A step value that belongs to another sequence lands here, and the next call starts from the
    // beginning.
    default:
      spitStep = STEP_START;
      return false;
  }
}

bool Do_Print() {
  switch (printStep) {
    case STEP_START:
      stepperMoveTo(tray(), kTrayHome);
      printStep = STEP_WAIT_TRAY_HOME;
      return false;
    case STEP_WAIT_TRAY_HOME:
      if (trayAt(kTrayHome)) {
        stepperMoveTo(lift(), LiftDown_SETPOINT);
        printStep = STEP_WAIT_LIFT_DOWN;
      }
      return false;
    case STEP_WAIT_LIFT_DOWN:
      if (!liftAt(LiftDown_SETPOINT)) return false;
      printStep = STEP_START;
      return true;
    default:
      printStep = STEP_START;
      return false;
  }
}

bool Do_Wipe() {
  switch (wipeStep) {
    case STEP_START:
      stepperMoveTo(lift(), LiftSpit_SETPOINT);
      wipeStep = STEP_WAIT_LIFT_SPIT;
      return false;
    case STEP_WAIT_LIFT_SPIT:
      if (liftAt(LiftSpit_SETPOINT)) {
        stepperMoveTo(tray(), TraySpit_SETPOINT);
        wipeStep = STEP_WAIT_TRAY_SPIT;
      }
      return false;
    case STEP_WAIT_TRAY_SPIT:
      if (trayAt(TraySpit_SETPOINT)) {
        stepperMoveTo(lift(), LiftWipe_SETPOINT);
        wipeStep = STEP_WAIT_LIFT_WIPE;
      }
      return false;
    case STEP_WAIT_LIFT_WIPE:
      if (liftAt(LiftWipe_SETPOINT)) {
        stepperMoveTo(tray(), kTrayHome);
        wipeStep = STEP_WAIT_TRAY_HOME;
      }
      return false;
    case STEP_WAIT_TRAY_HOME:
      if (!trayAt(kTrayHome)) return false;
      wipeStep = STEP_START;
      return true;
    default:
      wipeStep = STEP_START;
      return false;
  }
}

// Stepper axis 1's RX input is wired to actuator 1's end of travel (low = at the end).
void handleLimitSwitches() {
  if (!stepperIsAxisOnline(1)) {
    rxRecoveryActive = false;
    return;
  }
  const bool high = stepperGetRXStatus(1);
  if (!high && !rxRecoveryActive) {
    actuatorStop(1);
    actuatorRetract(1);
    rxRecoveryActive = true;
    Serial.println("RX triggered: actuator reversing");
  } else if (high && rxRecoveryActive) {
    actuatorStop(1);
    rxRecoveryActive = false;
    Serial.println("RX cleared: actuator stopped");
  } else if (!high && actuatorCommandedSpeed[actuatorIndex(1)] > 0) {
    // Still at the end with the reversal under way: an extend given since (the rod had not yet
    // left the end) would drive it into the end for good, the input never rising to clear the
    // reversal. It is stopped and the retract given again.
    actuatorStop(1);
    actuatorRetract(1);
  }
}
