/*
 * Builds the stepper drivers and actuators from a configuration, attaches each to the I2C bus at
 * its wired address and moves them all on by one clock. Fitting removes the old devices first and
 * ends with a step, so the link from actuator 1 to driver 1 holds from the start. The devices are
 * owned here and the bus is handed raw pointers, so detaching comes before destruction.
 */
#include "sim/motion/motion_machine.h"

#include "platform/host/i2c.h"

namespace sim {
namespace {

// Bus address of the driver at index i (axis or actuator i + 1).
uint8_t ticAddress(int i) {
  return static_cast<uint8_t>(qelo_wiring::ticBusAddress(i + 1));
}
uint8_t smcAddress(int i) {
  return static_cast<uint8_t>(qelo_wiring::smcBusAddress(i + 1));
}

}  // namespace

MotionMachineConfig defaultMotionMachineConfig() {
  MotionMachineConfig c;
  for (int i = 0; i < kTicCount; ++i) {
    const bool lift = i % 2 == 0;
    c.tic[i].forwardLimitAt = lift ? 30000 : 20000;
    c.tic[i].reverseLimitAt = -200;
  }
  return c;
}

void MotionDevices::fit(const MotionMachineConfig& config, uint64_t nowMs) {
  remove();
  config_ = config;
  for (int i = 0; i < kTicCount; ++i) {
    if (!config.tic[i].present) continue;
    tic_[i] = std::make_unique<TicDevice>(ticAddress(i), config.tic[i], nowMs);
    host::i2cAttach(ticAddress(i), tic_[i].get());
  }
  for (int i = 0; i < kActuatorCount; ++i) {
    if (!config.actuator[i].present) continue;
    actuator_[i] = std::make_unique<SmcDevice>(smcAddress(i), config.actuator[i], nowMs);
    host::i2cAttach(smcAddress(i), actuator_[i].get());
  }
  fitted_ = true;
  step(nowMs);
}

void MotionDevices::remove() {
  for (int i = 0; i < kTicCount; ++i) {
    // Another set of devices may have taken this address since, so the bus entry is cleared only
    // while it still points to this device.
    if (tic_[i] && host::i2cDevice(ticAddress(i)) == tic_[i].get())
      host::i2cAttach(ticAddress(i), nullptr);
    tic_[i].reset();
  }
  for (int i = 0; i < kActuatorCount; ++i) {
    if (actuator_[i] && host::i2cDevice(smcAddress(i)) == actuator_[i].get())
      host::i2cAttach(smcAddress(i), nullptr);
    actuator_[i].reset();
  }
  fitted_ = false;
}

void MotionDevices::step(uint64_t nowMs) {
  // Actuators move before the RX link is evaluated below, so the input reflects the rod at nowMs
  // and not one step earlier.
  for (auto& a : actuator_) {
    if (a) a->step(nowMs);
  }
  for (auto& t : tic_) {
    if (t) t->step(nowMs);
  }
  if (config_.actuator1EndPullsTic1Rx && tic_[0]) {
    tic_[0]->setPulledLow(TicPin::RX, actuator_[0] && actuator_[0]->atExtendedEnd());
  }
}

MotionMachineConfig MotionDevices::standing() const {
  // Devices that are not fitted keep the start values they were configured with.
  MotionMachineConfig c = config_;
  for (int i = 0; i < kTicCount; ++i) {
    if (tic_[i]) c.tic[i].startTravel = tic_[i]->travel();
  }
  for (int i = 0; i < kActuatorCount; ++i) {
    if (actuator_[i]) c.actuator[i].startRod = actuator_[i]->rod();
  }
  return c;
}

TicDevice* MotionDevices::tic(int axis) const {
  return axis >= 1 && axis <= kTicCount ? tic_[axis - 1].get() : nullptr;
}

SmcDevice* MotionDevices::actuator(int actuator) const {
  return actuator >= 1 && actuator <= kActuatorCount ? actuator_[actuator - 1].get() : nullptr;
}

}  // namespace sim
