// Stepper axes: one Tic driver per axis, addressed by axis number 1..8.
#include <limits.h>

#include "config/QELO_WIRING.h"
#include "motion/stepper_internal.h"

TicI2C tic1(QELO_TIC_AXIS1_ADDR, &Wire);
TicI2C tic2(QELO_TIC_AXIS2_ADDR, &Wire);
TicI2C tic3(QELO_TIC_AXIS3_ADDR, &Wire);
TicI2C tic4(QELO_TIC_AXIS4_ADDR, &Wire);
TicI2C tic5(QELO_TIC_AXIS5_ADDR, &Wire);
TicI2C tic6(QELO_TIC_AXIS6_ADDR, &Wire);
TicI2C tic7(QELO_TIC_AXIS7_ADDR, &Wire);
TicI2C tic8(QELO_TIC_AXIS8_ADDR, &Wire);

static_assert(QELO_STEPPER_AXIS_COUNT == 8, "one TicI2C object and state per stepper axis");
// Same order as axisState: axisIndex selects from both tables, so a swapped entry would pair one
// axis's driver with another's settings and address.
TicI2C* const ticAxis[QELO_STEPPER_AXIS_COUNT] = {&tic1, &tic2, &tic3, &tic4,
                                                  &tic5, &tic6, &tic7, &tic8};

// Axes start offline, so axisReady refuses them until their online flag is set. Speed and
// acceleration are kept in legacy units and converted when they are sent.
QELO_StepperAxisState axisState[QELO_STEPPER_AXIS_COUNT] = {
    {QELO_TIC_AXIS1_ADDR, false, 500, 500, 0, 0}, {QELO_TIC_AXIS2_ADDR, false, 500, 500, 0, 0},
    {QELO_TIC_AXIS3_ADDR, false, 500, 500, 0, 0}, {QELO_TIC_AXIS4_ADDR, false, 500, 500, 0, 0},
    {QELO_TIC_AXIS5_ADDR, false, 500, 500, 0, 0}, {QELO_TIC_AXIS6_ADDR, false, 500, 500, 0, 0},
    {QELO_TIC_AXIS7_ADDR, false, 500, 500, 0, 0}, {QELO_TIC_AXIS8_ADDR, false, 500, 500, 0, 0},
};

namespace {

// A print bar's axes and actuator, as the cable plan has them.
constexpr QELO_PrintbarAxes barAxes(int bar) {
  return {static_cast<uint8_t>(qelo_wiring::liftAxis(bar)),
          static_cast<uint8_t>(qelo_wiring::trayAxis(bar)),
          static_cast<uint8_t>(qelo_wiring::barActuator(bar))};
}

}  // namespace

static_assert(qelo_wiring::kPrintBars == 4, "one row of printbarAxis per print bar");
// Bars are numbered from 1 in the wiring functions but from 0 here: printbarAxis[0] holds bar 1.
const QELO_PrintbarAxes printbarAxis[4] = {barAxes(1), barAxes(2), barAxes(3), barAxes(4)};

bool validAxis(uint8_t axis) {
  return axis >= 1 && axis <= QELO_STEPPER_AXIS_COUNT;
}
// Does no check of its own: axis 0 would give 255, so call it only after validAxis or axisReady.
uint8_t axisIndex(uint8_t axis) {
  return static_cast<uint8_t>(axis - 1);
}
// Null only for a number out of range. An offline axis still gets its driver object, so callers
// that need a live driver test axisReady first.
TicI2C* ticForAxis(uint8_t axis) {
  return validAxis(axis) ? ticAxis[axisIndex(axis)] : nullptr;
}
bool axisReady(uint8_t axis) {
  return validAxis(axis) && axisState[axisIndex(axis)].online;
}
bool stepperIsAxisOnline(uint8_t axis) {
  return axisReady(axis);
}

// ---- units

namespace {

uint32_t scaleAndLimit(uint32_t legacy, unsigned long scale) {
  if (legacy == 0) return 0;
  // The product is formed in 64 bits so that the cap sees its true size. With a scale of 10000,
  // for instance, 500000 gives 5000000000, which 32 bits would wrap to 705032704.
  const uint64_t v = static_cast<uint64_t>(legacy) * scale;
  return v > QELO_TIC_MAX_RATE ? static_cast<uint32_t>(QELO_TIC_MAX_RATE)
                               : static_cast<uint32_t>(v);
}

// Positions wrap as the driver's do: it treats the two ends of the 32-bit range as
// neighbours, so a sum past the end is the same place the short way round.
int32_t wrappingAdd(int32_t a, int32_t b) {
  // Added as unsigned because signed overflow is undefined in C++. INT32_MAX plus 1 comes out as
  // INT32_MIN.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// |v| for a jog distance; the most negative value has no positive twin and is taken as the
// largest positive one.
int32_t jogMagnitude(int32_t v) {
  if (v == INT32_MIN) return INT32_MAX;
  return v < 0 ? -v : v;
}

}  // namespace

uint32_t speedToTicUnits(uint32_t legacySpeed) {
  return scaleAndLimit(legacySpeed, QELO_TIC_SPEED_SCALE);
}

uint32_t accelToTicUnits(uint32_t legacyAccel) {
  return scaleAndLimit(legacyAccel, QELO_TIC_ACCEL_SCALE);
}

int32_t positionToTicUnits(int32_t legacyPosition) {
  return static_cast<int32_t>(legacyPosition * QELO_TIC_POSITION_SCALE);
}

int32_t positionFromTicUnits(int32_t ticPosition) {
  // The fraction is dropped, so one legacy position can cover several driver positions: at a scale
  // of 10, 100 and 109 would both read as 10.
  return static_cast<int32_t>(ticPosition / QELO_TIC_POSITION_SCALE);
}

// ---- console

bool stepperConsoleOpen() {
  return static_cast<bool>(Serial);
}

void printStepperStatus(const char* msg) {
  if (!stepperConsoleOpen()) return;
  Serial.print("[QELO_STEPPER] ");
  Serial.println(msg);
}

namespace {

void printAxisLine(const char* what, uint8_t axis) {
  if (!stepperConsoleOpen()) return;
  Serial.print("[QELO_STEPPER] ");
  Serial.print(what);
  Serial.println(axis);
}

}  // namespace

// ---- shared steps

bool i2cDevicePresent(uint8_t address) {
  // An empty write sends just the address; an acknowledge shows that something answers there, not
  // what kind of device it is.
  Wire.beginTransmission(address);
  return Wire.endTransmission() == 0;
}

// Makes an axis ready to move by sending its stored limits, energizing it and leaving safe start.
// Moves and homing go through here first, so they also work after a de-energize or a safe start.
// True means that the axis was online; the driver's replies are not examined.
bool applyMotionSettings(uint8_t axis) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  const QELO_StepperAxisState& st = axisState[axisIndex(axis)];
  // If the Tic's command timeout is enabled and runs out, the driver reports an error and stops
  // the motor, so command sequences here restart it first.
  tic->resetCommandTimeout();
  tic->setMaxSpeed(speedToTicUnits(st.maxSpeedLegacy));
  const uint32_t accel = accelToTicUnits(st.maxAccelLegacy);
  tic->setMaxAccel(accel);
  tic->setMaxDecel(accel);
  // The limits go out before these two calls, so they are in force by the time the driver may
  // move.
  tic->energize();
  tic->exitSafeStart();
  return true;
}

// Starts homing and returns without waiting for it to finish.
bool stepperHome(uint8_t axis, bool forward) {
  if (!applyMotionSettings(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  const uint8_t i = axisIndex(axis);
  tic->resetCommandTimeout();
  if (forward) {
    tic->goHomeForward();
  } else {
    tic->goHomeReverse();
  }
  homeStartMs[i] = millis();
  homeTimeoutArmed[i] = true;
  // Clears the mark of an earlier timeout, so that this run is judged by its own start time.
  limitRecoveryTimedOut[i] = false;
  printAxisLine(forward ? "HOME+ axis=" : "HOME- axis=", axis);
  return true;
}

// Homing towards a limit switch ends with the driver moving back off it until it releases, which
// serves here as the back-off. Unlike stepperHome, this skips applyMotionSettings: it neither
// tests the online flag nor energizes, and the driver keeps the limits it already has.
void startLimitBackoff(uint8_t axis, bool forwardLimit) {
  TicI2C* tic = ticForAxis(axis);
  if (!tic) return;
  const uint8_t i = axisIndex(axis);
  tic->haltAndHold();
  tic->resetCommandTimeout();
  if (forwardLimit) {
    tic->goHomeForward();
  } else {
    tic->goHomeReverse();
  }
  homeStartMs[i] = millis();
  homeTimeoutArmed[i] = true;
  limitRecoveryTimedOut[i] = false;
  printAxisLine(forwardLimit ? "TX LIMIT BACKOFF axis=" : "RX LIMIT BACKOFF axis=", axis);
}

// ---- public operations

bool stepperSetSpeed(uint8_t axis, uint32_t speedLegacy) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  // Stored as given, before conversion and capping, because applyMotionSettings sends it again
  // ahead of later moves.
  axisState[axisIndex(axis)].maxSpeedLegacy = speedLegacy;
  tic->resetCommandTimeout();
  tic->setMaxSpeed(speedToTicUnits(speedLegacy));
  return true;
}

bool stepperSetAccel(uint8_t axis, uint32_t accelLegacy) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  axisState[axisIndex(axis)].maxAccelLegacy = accelLegacy;
  tic->resetCommandTimeout();
  const uint32_t accel = accelToTicUnits(accelLegacy);
  tic->setMaxAccel(accel);
  tic->setMaxDecel(accel);
  return true;
}

// Returns once the target is sent, not when it is reached; callers poll stepperGetPosition for
// arrival, as the print-bar sequences do.
bool stepperMoveTo(uint8_t axis, int32_t positionLegacy) {
  if (!applyMotionSettings(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  const int32_t current = tic->getCurrentPosition();
  const int32_t target = positionToTicUnits(positionLegacy);
  if (stepperConsoleOpen()) {
    Serial.print("[QELO_STEPPER] moveTo axis=");
    Serial.print(axis);
    Serial.print(" current=");
    Serial.print(positionFromTicUnits(current));
    Serial.print(" target=");
    Serial.println(positionLegacy);
  }
  tic->setTargetPosition(target);
  // Holds the commanded target for now; the next stepperGetPosition replaces it with the measured
  // position.
  axisState[axisIndex(axis)].lastKnownPosition = positionLegacy;
  return true;
}

bool stepperMoveRelative(uint8_t axis, int32_t deltaLegacy) {
  if (!applyMotionSettings(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  // Counts from where the axis is now, not from a pending target: a second jog of 100 given 30
  // units into the first ends at 130, not 200. Adding in driver units keeps the fraction that
  // legacy units would drop.
  const int32_t target = wrappingAdd(tic->getCurrentPosition(), positionToTicUnits(deltaLegacy));
  tic->setTargetPosition(target);
  axisState[axisIndex(axis)].lastKnownPosition = positionFromTicUnits(target);
  return true;
}

bool stepperJogPlus(uint8_t axis, int32_t jogLegacy) {
  return stepperMoveRelative(axis, jogMagnitude(jogLegacy));
}

bool stepperJogMinus(uint8_t axis, int32_t jogLegacy) {
  // The magnitude lies between 0 and INT32_MAX, so negating it cannot overflow. The sign of the
  // argument is ignored: -50 also jogs 50 in the minus direction.
  return stepperMoveRelative(axis, -jogMagnitude(jogLegacy));
}

bool stepperHomePlus(uint8_t axis) {
  return stepperHome(axis, true);
}
bool stepperHomeMinus(uint8_t axis) {
  return stepperHome(axis, false);
}

bool stepperZero(uint8_t axis, int32_t zeroPositionLegacy) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  if (stepperConsoleOpen()) {
    Serial.print("[QELO_STEPPER] ZERO axis=");
    Serial.print(axis);
    Serial.print(" position=");
    Serial.println(zeroPositionLegacy);
  }
  tic->resetCommandTimeout();
  // Stops any motion as well as redefining the position, so this is not a mere relabelling while
  // the axis runs.
  tic->haltAndSetPosition(positionToTicUnits(zeroPositionLegacy));
  axisState[axisIndex(axis)].lastKnownPosition = zeroPositionLegacy;
  return true;
}

bool stepperStop(uint8_t axis) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  tic->resetCommandTimeout();
  // Halts at once, without the deceleration ramp, and leaves the coils energized to hold the
  // position.
  tic->haltAndHold();
  return true;
}

bool stepperEStop(uint8_t axis) {
  if (!stepperStop(axis)) return false;
  // Safe start lasts until exitSafeStart is sent. applyMotionSettings sends it, so the next
  // accepted move or home command ends this state.
  ticForAxis(axis)->enterSafeStart();
  return true;
}

bool stepperEnergize(uint8_t axis) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  tic->resetCommandTimeout();
  // A latched driver error keeps the motor off, so it is cleared before energizing.
  tic->clearDriverError();
  tic->energize();
  tic->exitSafeStart();
  applyMotionSettings(axis);
  printAxisLine("ENERGIZE axis=", axis);
  return true;
}

bool stepperDeenergize(uint8_t axis) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  tic->resetCommandTimeout();
  // Removes the coil current, so the motor no longer holds its position. The next move or home
  // command energizes it again through applyMotionSettings.
  tic->deenergize();
  return true;
}

bool stepperExitSafeStart(uint8_t axis) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  tic->resetCommandTimeout();
  tic->exitSafeStart();
  return true;
}

bool stepperClearDriverError(uint8_t axis) {
  if (!axisReady(axis)) return false;
  TicI2C* tic = ticForAxis(axis);
  tic->resetCommandTimeout();
  tic->clearDriverError();
  return true;
}

int32_t stepperGetPosition(uint8_t axis) {
  // This 0 looks the same as a real position 0; stepperIsAxisOnline tells the two apart.
  if (!axisReady(axis)) return 0;
  TicI2C* tic = ticForAxis(axis);
  tic->resetCommandTimeout();
  const int32_t position = positionFromTicUnits(tic->getCurrentPosition());
  axisState[axisIndex(axis)].lastKnownPosition = position;
  return position;
}

uint8_t stepperGetAddress(uint8_t axis) {
  // Needs only a valid number, so the address can be read while the axis is offline; 0 stands for
  // an invalid axis.
  return validAxis(axis) ? axisState[axisIndex(axis)].address : 0;
}

bool stepperGetRXStatus(uint8_t axis) {
  return stepperGetDigitalPinStatus(axis, TicPin::RX);
}

bool stepperGetDigitalPinStatus(uint8_t axis, TicPin pin) {
  // An axis that is not ready reads the same as a low input. handleLimitSwitches therefore tests
  // stepperIsAxisOnline first, since low there means end of travel and would reverse the actuator.
  if (!axisReady(axis)) return false;
  return ticForAxis(axis)->getDigitalReading(pin);
}
