/*
 * Simulates a stepper driver with its command set, error bits, limit switches and carriage motion.
 * A bus write is looked up in a table by its first byte, checked for form and run by a handler
 * that changes targets, settings or error bits; a read returns a window of the variables chosen by
 * the write before it. Both bring the device up to the controller clock first, so handlers can use
 * the device time as the present. Time advances in 1 ms ticks in which the error bits decide
 * whether the carriage may follow its target, and stretches where nothing changes are skipped.
 */
#include "sim/motion/tic_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host/clock.h"

namespace sim {
namespace {

// Speeds are in 1/10000 position unit per second and accelerations in 1/100 unit per second
// squared, so this limit is 50000 units per second and kMinAccel is 1 unit per second squared.
const uint32_t kMaxSpeed = 500000000;
const uint32_t kMaxAccel = 0x7FFFFFFF;
const uint32_t kMinAccel = 100;
const uint64_t kExitSafeStartWindowMs = 200;
const uint64_t kHomingPauseMs = 20;
const size_t kMaxReadLength = 15;

uint16_t bit(TicError e) {
  return static_cast<uint16_t>(1u << static_cast<uint8_t>(e));
}

const uint16_t kDeenergized = bit(TicError::IntentionallyDeenergized);
const uint16_t kDriverError = bit(TicError::MotorDriverError);
const uint16_t kSerialError = bit(TicError::SerialError);
const uint16_t kCommandTimeout = bit(TicError::CommandTimeout);
const uint16_t kSafeStart = bit(TicError::SafeStartViolation);
// Bit 18 lies outside the 16-bit error status, so it is recorded only in errorsOccurred_.
const uint32_t kFormatOccurred = 1u << 18;

// Least significant byte first: 10 27 00 00 (hex) gives 10000.
uint32_t get32(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t clampAccel(uint32_t a) {
  return std::min(std::max(a, kMinAccel), kMaxAccel);
}

}  // namespace

// A maxDecel of 0 is kept as 0 and not clamped, because it means that deceleration follows
// maxAccel_, also when that changes later.
TicDevice::TicDevice(uint8_t address, const TicConfig& config, uint64_t nowMs)
    : address_(address),
      cfg_(config),
      nowMs_(nowMs),
      x_(config.startTravel),
      maxSpeed_(std::min(config.maxSpeed, kMaxSpeed)),
      maxAccel_(clampAccel(config.maxAccel)),
      maxDecel_(config.maxDecel == 0 ? 0 : clampAccel(config.maxDecel)),
      errors_(config.safeStartEnabled ? kSafeStart : 0),
      lastQualifyingMs_(nowMs) {}

// x_ is the physical travel, and only offset_ changes when the position is redefined. With x_ at
// 1200.4 and offset_ at -700 the reported position is 500.
int32_t TicDevice::currentPosition() const {
  return static_cast<int32_t>(static_cast<int64_t>(std::llround(x_)) + offset_);
}

// Only these two bits cut the motor current; under the other errors the motor stays energized and
// is braked to a hold.
bool TicDevice::energized() const {
  return (errors_ & (kDeenergized | kDriverError)) == 0;
}

bool TicDevice::forwardLimitActive() const {
  // A forced state wins even when no switch is configured.
  if (forceForward_ != Force::Auto) return forceForward_ == Force::Active;
  return cfg_.hasForwardLimit && x_ >= cfg_.forwardLimitAt;
}

bool TicDevice::reverseLimitActive() const {
  if (forceReverse_ != Force::Auto) return forceReverse_ == Force::Active;
  return cfg_.hasReverseLimit && x_ <= cfg_.reverseLimitAt;
}

// A pin reads low when it is pulled low from outside or when the configured switch on it is
// active, a forced switch included.
bool TicDevice::pinHigh(TicPin pin) const {
  const uint8_t mask = static_cast<uint8_t>(1u << static_cast<uint8_t>(pin));
  if (pulledLow_ & mask) return false;
  if (cfg_.hasForwardLimit && pin == cfg_.forwardLimitPin && forwardLimitActive()) return false;
  if (cfg_.hasReverseLimit && pin == cfg_.reverseLimitPin && reverseLimitActive()) return false;
  return true;  // pulled up; SCL and SDA idle high
}

void TicDevice::setPulledLow(TicPin pin, bool low) {
  const uint8_t mask = static_cast<uint8_t>(1u << static_cast<uint8_t>(pin));
  pulledLow_ = low ? (pulledLow_ | mask) : (pulledLow_ & ~mask);
}

// Returns true even for a malformed command: the fault shows in the error status, not as a refused
// write.
bool TicDevice::onWrite(const uint8_t* data, size_t size) {
  step(host::nowMs());
  if (size == 0) return true;  // presence probe
  command(data, size);
  // Skipped after commands that only change settings, since the last evaluation still holds for
  // them.
  if (!errorsSettled_) evaluateErrors();
  return true;
}

size_t TicDevice::onRead(uint8_t* data, size_t size) {
  step(host::nowMs());
  // Each request serves one read; a read without a new request returns no bytes.
  if (!readPending_) return 0;
  readPending_ = false;
  // Offsets without a variable (and past the last one) read as zeros; only the window a read
  // can reach is cleared.
  uint8_t vars[256 + kMaxReadLength];
  std::memset(vars + readOffset_, 0, kMaxReadLength);
  fillVariables(vars);
  // Cleared only after the variables were filled in, so this read still delivers the errors it
  // clears.
  if (clearErrorsOnRead_) {
    errorsOccurred_ = 0;
    clearErrorsOnRead_ = false;
    errorsSettled_ = false;  // the next evaluation records the standing errors again
  }
  const size_t n = std::min(size, kMaxReadLength);
  std::memcpy(data, vars + readOffset_, n);
  return n;
}

void TicDevice::fillVariables(uint8_t* v) const {
  // Only the variables a read can reach are worked out: reads come every scan, mostly of one
  // byte. (A variable across the window's edge is written whole; the buffer holds it.)
  const unsigned from = readOffset_, to = readOffset_ + kMaxReadLength;
  // True when the variable overlaps the window. With a read offset of 10, a 4-byte variable at 7
  // covers 7 to 10 and is wanted, while one at 25 is not.
  auto wanted = [from, to](uint8_t offset, unsigned size) {
    return offset < to && offset + size > from;
  };
  auto put = [v, &wanted](uint8_t offset, unsigned size, uint32_t value) {
    if (!wanted(offset, size)) return;
    for (unsigned i = 0; i < size; ++i) v[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  if (wanted(TicVar::OperationState, 1)) {
    uint8_t state = static_cast<uint8_t>(TicOperationState::Normal);
    // The order is a priority: a driver error hides deenergized, and both hide the soft errors.
    if (errors_ & kDriverError) {
      state = static_cast<uint8_t>(TicOperationState::Reset);
    } else if (errors_ & kDeenergized) {
      state = static_cast<uint8_t>(TicOperationState::Deenergized);
    } else if (errors_) {
      state = static_cast<uint8_t>(TicOperationState::SoftError);
    }
    v[TicVar::OperationState] = state;
  }
  if (wanted(TicVar::MiscFlags1, 1)) {
    uint8_t misc = 0;
    if (energized()) misc |= 1u << static_cast<uint8_t>(TicMiscFlags1::Energized);
    if (positionUncertain_) misc |= 1u << static_cast<uint8_t>(TicMiscFlags1::PositionUncertain);
    if (forwardLimitActive()) misc |= 1u << static_cast<uint8_t>(TicMiscFlags1::ForwardLimitActive);
    if (reverseLimitActive()) misc |= 1u << static_cast<uint8_t>(TicMiscFlags1::ReverseLimitActive);
    if (homingActive()) misc |= 1u << static_cast<uint8_t>(TicMiscFlags1::HomingActive);
    v[TicVar::MiscFlags1] = misc;
  }
  put(TicVar::ErrorStatus, 2, errors_);
  put(TicVar::ErrorsOccurred, 4, errorsOccurred_);
  put(TicVar::PlanningMode, 1, static_cast<uint8_t>(planning_));
  put(TicVar::TargetPosition, 4, static_cast<uint32_t>(targetPosition_));
  put(TicVar::TargetVelocity, 4, static_cast<uint32_t>(targetVelocity_));
  put(TicVar::StartingSpeed, 4, startingSpeed_);
  put(TicVar::MaxSpeed, 4, maxSpeed_);
  // Reports the deceleration in effect, not the 0 that stands for following maxAccel_.
  put(TicVar::MaxDecel, 4, maxDecel_ == 0 ? maxAccel_ : maxDecel_);
  put(TicVar::MaxAccel, 4, maxAccel_);
  // put() checks the window itself; the check here saves working out the value when it is not
  // read.
  if (wanted(TicVar::CurrentPosition, 4)) {
    put(TicVar::CurrentPosition, 4, static_cast<uint32_t>(currentPosition()));
  }
  if (wanted(TicVar::CurrentVelocity, 4)) {
    put(TicVar::CurrentVelocity, 4, static_cast<uint32_t>(static_cast<int32_t>(v_ * 10000.0)));
  }
  put(TicVar::ActingTargetPosition, 4, static_cast<uint32_t>(targetPosition_));
  put(TicVar::VinVoltage, 2, 24000);
  put(TicVar::UpTime, 4, static_cast<uint32_t>(nowMs_));
  if (wanted(TicVar::DigitalReadings, 1)) {
    uint8_t digital = 0;
    for (uint8_t p = 0; p <= static_cast<uint8_t>(TicPin::RC); ++p) {
      if (pinHigh(static_cast<TicPin>(p))) digital |= static_cast<uint8_t>(1u << p);
    }
    v[TicVar::DigitalReadings] = digital;
  }
  put(TicVar::StepMode, 1, stepMode_);
  put(TicVar::CurrentLimit, 1, currentLimit_);
  put(TicVar::DecayMode, 1, decayMode_);
  put(TicVar::InputState, 1,
      planning_ == TicPlanningMode::TargetPosition   ? 3
      : planning_ == TicPlanningMode::TargetVelocity ? 4
                                                     : 2);
}

// Restarts the command timeout and drops its error bit. A safe start violation that the timeout
// brought with it stays until safe start is exited.
void TicDevice::qualifying() {
  lastQualifyingMs_ = nowMs_;
  errors_ &= static_cast<uint16_t>(~kCommandTimeout);
}

// Stops without a ramp. targetPosition_ keeps its value but is not followed while planning is off.
void TicDevice::haltAbruptly() {
  v_ = 0;
  planning_ = TicPlanningMode::Off;
  homing_ = Homing::Off;
}

// Indexed by the command byte. The last argument must stay true for a handler that changes errors_
// or the timing behind them; with false, onWrite may skip the evaluation and the change would take
// effect late.
const std::array<TicDevice::CommandKind, 256> TicDevice::kCommands = [] {
  std::array<CommandKind, 256> t{};
  auto put = [&t](TicCommand c, Form form, Handler run, bool touchesErrors = true) {
    t[static_cast<uint8_t>(c)] = CommandKind{form, run, touchesErrors};
  };
  put(TicCommand::SetTargetPosition, Form::Word32, &TicDevice::setTargetPosition);
  put(TicCommand::SetTargetVelocity, Form::Word32, &TicDevice::setTargetVelocity);
  put(TicCommand::HaltAndSetPosition, Form::Word32, &TicDevice::haltAndSetPosition);
  put(TicCommand::HaltAndHold, Form::Quick, &TicDevice::haltAndHold);
  put(TicCommand::GoHome, Form::Direction, &TicDevice::goHome);
  put(TicCommand::ResetCommandTimeout, Form::Quick, &TicDevice::resetCommandTimeout);
  put(TicCommand::Deenergize, Form::Quick, &TicDevice::deenergize);
  put(TicCommand::Energize, Form::Quick, &TicDevice::energize);
  put(TicCommand::ExitSafeStart, Form::Quick, &TicDevice::exitSafeStart);
  put(TicCommand::EnterSafeStart, Form::Quick, &TicDevice::enterSafeStart);
  put(TicCommand::Reset, Form::Quick, &TicDevice::reset);
  put(TicCommand::ClearDriverError, Form::Quick, &TicDevice::clearDriverError);
  put(TicCommand::SetMaxSpeed, Form::Word32, &TicDevice::setMaxSpeed, false);
  put(TicCommand::SetStartingSpeed, Form::Word32, &TicDevice::setStartingSpeed, false);
  put(TicCommand::SetMaxAccel, Form::Word32, &TicDevice::setMaxAccel, false);
  put(TicCommand::SetMaxDecel, Form::Word32, &TicDevice::setMaxDecel, false);
  put(TicCommand::SetStepMode, Form::Byte7, &TicDevice::setStepMode, false);
  put(TicCommand::SetCurrentLimit, Form::Byte7, &TicDevice::setCurrentLimit, false);
  put(TicCommand::SetDecayMode, Form::Byte7, &TicDevice::setDecayMode, false);
  put(TicCommand::GetVariable, Form::Offset, &TicDevice::getVariable, false);
  put(TicCommand::GetVariableAndClearErrorsOccurred, Form::Offset,
      &TicDevice::getVariableAndClearErrorsOccurred, false);
  return t;
}();

// n counts the command byte too, so a 32-bit argument makes 5 bytes; both missing and extra bytes
// are rejected.
bool TicDevice::wellFormed(Form f, const uint8_t* d, size_t n) {
  switch (f) {
    case Form::Quick:
      return n == 1;
    case Form::Byte7:
      return n == 2 && (d[1] & 0x80) == 0;
    case Form::Direction:  // 0 reverse, 1 forward
      return n == 2 && d[1] <= 1;
    case Form::Word32:
      return n == 5;
    case Form::Offset:
      return n == 2;
    case Form::Unknown:
      break;
  }
  return false;
}

void TicDevice::command(const uint8_t* d, size_t n) {
  restUntilMs_ = 0;  // a command may set the carriage moving or change the errors
  // Malformed and unknown commands are counted too. d[0] exists because onWrite returns early on
  // an empty write.
  ++commandCounts_[d[0]];
  const CommandKind& kind = kCommands[d[0]];
  if (!wellFormed(kind.form, d, n)) {
    errorsSettled_ = false;
    // The command has no other effect, but the error bit alone makes the carriage brake on the
    // following ticks.
    errors_ |= kSerialError;
    errorsOccurred_ |= kSerialError | kFormatOccurred;
    return;
  }
  if (kind.touchesErrors) errorsSettled_ = false;
  (this->*kind.run)(d);
}

// Accepted while errors stand as well: the target is stored and followed once they clear.
void TicDevice::setTargetPosition(const uint8_t* d) {
  qualifying();
  errors_ &= static_cast<uint16_t>(~kSerialError);
  homing_ = Homing::Off;
  planning_ = TicPlanningMode::TargetPosition;
  targetPosition_ = static_cast<int32_t>(get32(d + 1));
}

void TicDevice::setTargetVelocity(const uint8_t* d) {
  qualifying();
  errors_ &= static_cast<uint16_t>(~kSerialError);
  homing_ = Homing::Off;
  const int32_t vel = static_cast<int32_t>(get32(d + 1));
  // Out-of-range requests are limited, not refused: 600000000 becomes 500000000.
  targetVelocity_ =
      std::max<int32_t>(-static_cast<int32_t>(kMaxSpeed), std::min<int32_t>(vel, kMaxSpeed));
  planning_ = TicPlanningMode::TargetVelocity;
}

void TicDevice::haltAndSetPosition(const uint8_t* d) {
  qualifying();
  errors_ &= static_cast<uint16_t>(~kSerialError);
  haltAbruptly();
  // Makes the present travel read as the requested position: at x_ = 1200.4 a request for 500
  // gives 500 - 1200 = -700.
  offset_ = static_cast<int64_t>(static_cast<int32_t>(get32(d + 1))) - std::llround(x_);
  positionUncertain_ = false;
}

// Unlike haltAndSetPosition, this keeps the offset and marks the position uncertain.
void TicDevice::haltAndHold(const uint8_t*) {
  qualifying();
  errors_ &= static_cast<uint16_t>(~kSerialError);
  haltAbruptly();
  positionUncertain_ = true;
}

// Only starts the sequence; tick() runs it as Toward, Pause, Away. This does not restart the
// command timeout, and the position stays uncertain until the switch has been left again.
void TicDevice::goHome(const uint8_t* d) {
  homing_ = Homing::Toward;
  homingForward_ = d[1] == 1;
  planning_ = TicPlanningMode::Off;
  positionUncertain_ = true;
}

void TicDevice::resetCommandTimeout(const uint8_t*) {
  qualifying();
}

// The target and planning mode are kept, so motion toward them can resume once the driver is
// energized and no error stands.
void TicDevice::deenergize(const uint8_t*) {
  errors_ |= kDeenergized;
  positionUncertain_ = true;
  v_ = 0;
  homing_ = Homing::Off;
}

void TicDevice::energize(const uint8_t*) {
  qualifying();
  errors_ &= static_cast<uint16_t>(~(kDeenergized | kSerialError));
}

void TicDevice::exitSafeStart(const uint8_t*) {
  qualifying();
  errors_ &= static_cast<uint16_t>(~kSerialError);
  // Leaves the safe start bit alone and opens a window in which evaluateErrors() may clear it. A
  // command at 1000 ms works through 1199 ms.
  exitSafeStartUntilMs_ = nowMs_ + kExitSafeStartWindowMs;
}

void TicDevice::enterSafeStart(const uint8_t*) {
  if (cfg_.safeStartEnabled) {
    errors_ |= kSafeStart;
    // Closes a window still open, or the next evaluation would lift the violation again.
    exitSafeStartUntilMs_ = 0;
  }
}

void TicDevice::reset(const uint8_t*) {
  resetDriver();
}

void TicDevice::clearDriverError(const uint8_t*) {
  errors_ &= static_cast<uint16_t>(~kDriverError);
}

// Restores speed and acceleration limits from the configuration and makes the present travel
// position 0. The deenergized and driver error bits survive, as do step mode, current limit and
// decay mode.
void TicDevice::resetDriver() {
  qualifying();
  haltAbruptly();
  maxSpeed_ = std::min(cfg_.maxSpeed, kMaxSpeed);
  maxAccel_ = clampAccel(cfg_.maxAccel);
  maxDecel_ = cfg_.maxDecel == 0 ? 0 : clampAccel(cfg_.maxDecel);
  startingSpeed_ = 0;
  offset_ = -std::llround(x_);
  errors_ &= static_cast<uint16_t>(~(kSerialError | kCommandTimeout));
  errorsOccurred_ = 0;
  if (cfg_.safeStartEnabled) errors_ |= kSafeStart;
  exitSafeStartUntilMs_ = 0;
}

void TicDevice::setMaxSpeed(const uint8_t* d) {
  maxSpeed_ = std::min(get32(d + 1), kMaxSpeed);
}

void TicDevice::setStartingSpeed(const uint8_t* d) {
  startingSpeed_ = std::min(get32(d + 1), kMaxSpeed);
}

void TicDevice::setMaxAccel(const uint8_t* d) {
  maxAccel_ = clampAccel(get32(d + 1));
}

void TicDevice::setMaxDecel(const uint8_t* d) {
  const uint32_t dec = get32(d + 1);
  maxDecel_ = dec == 0 ? 0 : clampAccel(dec);
}

void TicDevice::setStepMode(const uint8_t* d) {
  stepMode_ = d[1];
}

void TicDevice::setCurrentLimit(const uint8_t* d) {
  currentLimit_ = d[1];
}

void TicDevice::setDecayMode(const uint8_t* d) {
  decayMode_ = d[1];
}

void TicDevice::getVariable(const uint8_t* d) {
  readPending_ = true;
  readOffset_ = d[1];
  // A plain request replaces a clearing one that was never read.
  clearErrorsOnRead_ = false;
}

void TicDevice::getVariableAndClearErrorsOccurred(const uint8_t* d) {
  getVariable(d);
  // Set after getVariable(), which resets this flag.
  clearErrorsOnRead_ = true;
}

void TicDevice::evaluateErrors() {
  // The limit itself is still in time: with a timeout of 1000 and the last qualifying command at
  // 5000, 6000 passes and 6001 is an error.
  if (cfg_.commandTimeoutMs > 0 && nowMs_ - lastQualifyingMs_ > cfg_.commandTimeoutMs) {
    errors_ |= kCommandTimeout;
  }
  if (!cfg_.safeStartEnabled) {
    errorsSettled_ = true;
    return;
  }
  // While another error stands, safe start is set with it and cannot be left, even inside the
  // window. It therefore outlasts the error that caused it.
  const uint16_t others = errors_ & static_cast<uint16_t>(~kSafeStart);
  if (others) {
    errors_ |= kSafeStart;
  } else if ((errors_ & kSafeStart) && nowMs_ < exitSafeStartUntilMs_) {
    errors_ &= static_cast<uint16_t>(~kSafeStart);
  }
  errorsOccurred_ |= errors_;
  errorsSettled_ = true;
}

double TicDevice::accelPerS2() const {
  return maxAccel_ / 100.0;
}
double TicDevice::decelPerS2() const {
  return (maxDecel_ == 0 ? maxAccel_ : maxDecel_) / 100.0;
}

void TicDevice::approachVelocity(double target, double dt) {
  // The acceleration rate applies only when moving away from standstill. A reversal from 100 to
  // -100 brakes at the deceleration rate down to zero and then speeds up at the other.
  const bool speedingUp =
      (target > 0 && v_ >= 0 && target > v_) || (target < 0 && v_ <= 0 && target < v_);
  const double rate = speedingUp ? accelPerS2() : decelPerS2();
  const double dv = rate * dt;
  // Taking the target when it is within one step keeps the speed from swinging around it. At 400
  // units per second squared, a 1 ms step changes the speed by 0.4.
  if (std::fabs(target - v_) <= dv) {
    v_ = target;
  } else {
    v_ += target > v_ ? dv : -dv;
  }
}

namespace {

// Compares bit patterns, as == would take 0.0 and -0.0 for equal and a skipped tick has to be an
// exact repeat.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Within a rest the errors hold too: the command timeout falls due only past the rest, and time
// alone only closes the window for leaving safe start, which the last evaluation already used.
void TicDevice::advance(uint64_t nowMs) {
  while (nowMs_ < nowMs) {
    if (nowMs_ < restUntilMs_) {
      // Jumps over the rest in one go; ticking resumes if nowMs lies beyond it.
      nowMs_ = std::min(nowMs, restUntilMs_);
      continue;
    }
    // Snapshot of the state a tick can change. State added to tick() belongs here and in the
    // comparison below, or a rest could begin while it is still changing.
    const double x = x_, v = v_;
    const int64_t offset = offset_;
    const TicPlanningMode planning = planning_;
    const Homing homing = homing_;
    const bool uncertain = positionUncertain_;
    const uint16_t errors = errors_;
    ++nowMs_;
    tick();
    // A tick that changed nothing repeats itself until time alone changes something.
    if (sameBits(x, x_) && sameBits(v, v_) && offset == offset_ && planning == planning_ &&
        homing == homing_ && uncertain == positionUncertain_ && errors == errors_) {
      restUntilMs_ = restEnd();
    }
  }
  // Also covers calls in which no tick ran, because the time had not moved or lay within a rest.
  evaluateErrors();
}

uint64_t TicDevice::restEnd() const {
  // Stays at the maximum when nothing is due, so the rest lasts until something such as a command
  // resets it.
  uint64_t end = UINT64_MAX;
  // The command timeout falls due in the first ms past it.
  if (cfg_.commandTimeoutMs > 0 && !(errors_ & kCommandTimeout)) {
    // The last ms without the error: with 5000 and a timeout of 1000 the rest ends at 6000, and
    // the tick to 6001 raises it.
    end = std::min(end, lastQualifyingMs_ + cfg_.commandTimeoutMs);
  }
  // A homing pause ends in the ms it is due.
  if (homing_ == Homing::Pause) end = std::min(end, homingPauseUntilMs_ - 1);
  return end;
}

void TicDevice::tick() {
  const double dt = 0.001;
  // Evaluated before any motion, so an error falling due in this ms already acts on this tick.
  evaluateErrors();
  if (!energized()) {
    v_ = 0;
    return;
  }
  const bool normal = errors_ == 0;

  // Homing takes precedence over planning_. An error suspends it without ending it: homing_ keeps
  // its phase and goes on when the errors clear.
  if (normal && homing_ != Homing::Off) {
    const bool toward = homing_ == Homing::Toward;
    const bool switchActive = homingForward_ ? forwardLimitActive() : reverseLimitActive();
    if (toward && switchActive) {
      v_ = 0;
      homing_ = Homing::Pause;
      homingPauseUntilMs_ = nowMs_ + kHomingPauseMs;
    } else if (homing_ == Homing::Pause) {
      if (nowMs_ >= homingPauseUntilMs_) homing_ = Homing::Away;
    } else if (homing_ == Homing::Away && !switchActive) {
      v_ = 0;
      // Position 0 is where the switch releases on the way back, not where it was first hit.
      offset_ = -std::llround(x_);
      positionUncertain_ = false;
      homing_ = Homing::Off;
      planning_ = TicPlanningMode::Off;
    } else {
      // Homing forward gives +1 toward the switch and -1 away from it; homing in reverse gives -1
      // and then +1.
      const double sign = (homingForward_ == toward) ? 1.0 : -1.0;
      const double speed = (toward ? cfg_.homingSpeedTowards : cfg_.homingSpeedAway) / 10000.0;
      approachVelocity(sign * speed, dt);
    }
  } else if (!normal) {
    // Soft error: decelerate to a hold; the last target stays for when the errors clear.
    approachVelocity(0, dt);
  } else if (planning_ == TicPlanningMode::TargetVelocity) {
    approachVelocity(targetVelocity_ / 10000.0, dt);
  } else if (planning_ == TicPlanningMode::TargetPosition) {
    // Converts the target to physical travel: position 500 with an offset of -700 lies at 1200.
    const double target = static_cast<double>(targetPosition_ - offset_);
    const double rem = target - x_;
    const double decel = decelPerS2();
    // Within half a unit and slow enough to stop in about two ticks, the carriage is put exactly
    // on the target, which ends the approach and lets a rest begin.
    if (std::fabs(rem) < 0.5 && std::fabs(v_) <= decel * dt * 2) {
      x_ = target;
      v_ = 0;
      return;
    }
    const double dir = rem > 0 ? 1.0 : -1.0;
    const double vmax = maxSpeed_ / 10000.0;
    // The square root is the highest speed that can still brake to zero in the remaining distance.
    // With a deceleration of 400 and 50 units left it is 200, so a carriage at 200 starts braking
    // there.
    approachVelocity(dir * std::min(vmax, std::sqrt(2.0 * decel * std::fabs(rem))), dt);
    const double next = x_ + v_ * dt;
    // Multiplying by dir makes the crossing test work both ways. A carriage faster than this
    // bound, about 28.7 at a deceleration of 400, is not stopped on the target but passes it and
    // returns.
    if ((target - next) * dir <= 0 && std::fabs(v_) <= std::sqrt(2.0 * decel) + decel * dt) {
      x_ = target;  // arrives within this step
      v_ = 0;
      return;
    }
  } else {
    v_ = 0;
  }

  // A limit switch stops motion toward it at once.
  if (v_ > 0 && forwardLimitActive() && !cfg_.ignoresLimits) v_ = 0;
  if (v_ < 0 && reverseLimitActive() && !cfg_.ignoresLimits) v_ = 0;
  // Speed is per second, so 200 units per second moves the carriage 0.2 in one tick.
  x_ += v_ * dt;
}

}  // namespace sim
