/*
 * Models the motor controller as a state machine moved on by time and by bus commands. Each bus
 * access first steps to the current clock, so motion and a command timeout are settled before the
 * command acts. Latched errors in errors_ and lasting conditions in faults_ together form the
 * error status, and the rod moves only while that is zero. Reading a variable takes a write that
 * selects it, then a read.
 */
#include "sim/motion/smc_device.h"

#include "config/QELO_SMC_PROTOCOL.h"
#include "platform/host/clock.h"

namespace sim {
namespace {

const int16_t kFullSpeed = 3200;
using qelo_smc::kExitSafeStart;
using qelo_smc::kGetVariable;
using qelo_smc::kMotorForward;
using qelo_smc::kMotorReverse;

}  // namespace

SmcDevice::SmcDevice(uint8_t address, const SmcConfig& config, uint64_t nowMs)
    : address_(address), cfg_(config), nowMs_(nowMs), lastCommandMs_(nowMs) {
  setRod(config.startRod);
}

// Restarts the timeout and clears the serial and timeout bits, but leaves the safe start
// violation, so the motor stays stopped until exit safe start.
void SmcDevice::validCommand() {
  lastCommandMs_ = nowMs_;
  errors_ &= static_cast<uint16_t>(~(kSerialError | kCommandTimeout));
}

bool SmcDevice::onWrite(const uint8_t* d, size_t n) {
  step(host::nowMs());
  if (n == 0) return true;  // presence probe
  if (refuse_ && d[0] == refuse_) return false;
  bool dataOk = true;
  // Data bytes must have their top bit clear; the command byte at index 0 is exempt.
  for (size_t i = 1; i < n; ++i) dataOk = dataOk && (d[i] & 0x80) == 0;
  switch (d[0]) {
    case kExitSafeStart:
      if (n != 1) break;
      validCommand();
      // Safe start is left only when no other error remains; an active fault keeps it latched.
      if ((errorStatus() & static_cast<uint16_t>(~kSafeStartViolation)) == 0) errors_ = 0;
      return true;
    case kMotorForward:
    case kMotorReverse: {
      if (n != 3 || !dataOk) break;
      validCommand();
      // The low five bits come first: bytes 0 and 50 give 0 + 32 * 50 = 1600, half speed. Larger
      // values are capped at 3200.
      int speed = d[1] + 32 * d[2];
      if (speed > kFullSpeed) speed = kFullSpeed;
      target_ = static_cast<int16_t>(d[0] == kMotorForward ? speed : -speed);
      return true;
    }
    case kGetVariable:
      if (n != 2 || !dataOk) break;
      validCommand();
      readPending_ = true;
      readVariable_ = d[1];
      return true;
    default:
      break;
  }
  // A malformed or unknown command is a serial error, which stops the motor.
  errors_ |= kSerialError | kSafeStartViolation;
  errorsOccurred_ |= errors_;
  target_ = 0;
  return true;
}

size_t SmcDevice::onRead(uint8_t* data, size_t size) {
  step(host::nowMs());
  if (!readPending_ || readsFail_) return 0;
  // A selection serves one read; a second read without a new get variable returns nothing.
  readPending_ = false;
  uint16_t value = 0;
  switch (readVariable_) {
    case qelo_smc::kVarErrorStatus:
      value = errorStatus();
      break;
    case qelo_smc::kVarErrorsOccurred:
      value = errorsOccurred_;
      // Reading the history clears it, while errorStatus() is unaffected.
      errorsOccurred_ = 0;
      break;
    case qelo_smc::kVarTargetSpeed:
      value = static_cast<uint16_t>(target_);
      break;
    case qelo_smc::kVarCurrentSpeed:
      value = static_cast<uint16_t>(speed());
      break;
    case qelo_smc::kVarInputVoltage:
      value = 24000;
      break;
    case qelo_smc::kVarTemperatureA:
      value = 250;
      break;
    default:
      return 0;  // no answer to an unknown variable
  }
  // Low byte first: 24000 is 0x5DC0 and goes out as 0xC0, 0x5D.
  if (size > 0) data[0] = static_cast<uint8_t>(value);
  if (size > 1) data[1] = static_cast<uint8_t>(value >> 8);
  return size < 2 ? size : 2;
}

void SmcDevice::step(uint64_t nowMs) {
  if (nowMs <= nowMs_) return;
  const uint64_t from = nowMs_;
  nowMs_ = nowMs;
  if (cfg_.commandTimeoutMs > 0 && nowMs_ - lastCommandMs_ > cfg_.commandTimeoutMs &&
      !(errors_ & kCommandTimeout)) {
    // The timeout fell somewhere in this interval: move up to it, then stop.
    const uint64_t at = lastCommandMs_ + cfg_.commandTimeoutMs;
    // With a 500 ms timeout, a last command at 1000 and a step from 1200 to 2000, the rod moves
    // for 300 ms up to 1500 and then stops.
    if (at > from) tick((at - from) / 1000.0);
    errors_ |= kCommandTimeout | kSafeStartViolation;
    errorsOccurred_ |= errors_;
    target_ = 0;
    return;
  }
  tick((nowMs_ - from) / 1000.0);
}

void SmcDevice::setFaults(uint16_t bits) {
  faults_ = bits;
  if (bits) {
    // Clearing the faults later doesn't clear this bit, so an exit safe start is needed before the
    // rod moves again.
    errors_ |= kSafeStartViolation;
    errorsOccurred_ |= errorStatus();
    target_ = 0;
  }
}

void SmcDevice::tick(double dt) {
  if (errorStatus() || cfg_.strokeMs == 0) return;
  // With a 4000 ms stroke, 0.1 s at 1600 moves the rod by 100 * 1600 / 3200 / 4000 = 0.0125;
  // setRod() holds it within 0..1.
  setRod(rod_ + dt * 1000.0 * target_ / kFullSpeed / cfg_.strokeMs);
}

}  // namespace sim
