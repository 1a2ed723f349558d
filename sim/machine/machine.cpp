#include "sim/machine/machine.h"

#include "platform/host/clock.h"
#include "platform/host/expansion.h"
#include "platform/host/i2c.h"
#include "platform/host/pins.h"

namespace sim {

Machine::Machine() : plant_(std::make_unique<Plant>()) {
  // The buses' registries come first, so they are still there when this machine leaves them.
  (void)host::expansionAt(0);
  (void)host::i2cDevice(0);
  listener_ = host::addTimeListener([this](uint64_t now) { update(now); });
}

Machine::Machine(const MachineConfig& config) : Machine() {
  install(config);
}

Machine::~Machine() {
  host::removeTimeListener(listener_);
}

void Machine::install(const MachineConfig& config) {
  chain_.setLayout(config.layout);
  fitMotion(config.motion);
  wirePlant(config.plant);
}

void Machine::clear() {
  unwirePlant();
  removeMotion();
  chain_.setLayout(ExpansionLayout{});
}

void Machine::powerOff() {
  for (int p = 0; p < host::kExpansionPositions; ++p) {
    if (SimModule* m = chain_.module(p)) m->reset();
  }
  if (motion_.fitted()) {
    offMotion_ = motion_.standing();
    motionOff_ = true;
    motion_.remove();
  }
}

void Machine::powerOn() {
  if (motionOff_) motion_.fit(offMotion_, host::nowMs());
  motionOff_ = false;
  if (plantWired_) publishSensors();
}

void Machine::fitMotion(const MotionMachineConfig& config) {
  motionOff_ = false;
  motion_.fit(config, host::nowMs());
}

void Machine::removeMotion() {
  motionOff_ = false;
  motion_.remove();
}

void Machine::wirePlant(const PlantParams& params) {
  plant_ = std::make_unique<Plant>(params);
  plantWired_ = true;
  lastMs_ = host::nowMs();
  publishSensors();
}

void Machine::unwirePlant() {
  plantWired_ = false;
}

bool Machine::relayClosed(int station) const {
  return host::pinLevel(station) != 0;
}

// Outputs of a module that is off the bus are taken as de-energised: a module drops out
// because it lost its supply or its connector, and its outputs drop with it.
void Machine::gatherInputs() {
  for (int i = 0; i < kStations; ++i) {
    StationInputs& in = plant_->station(i).inputs;
    const int m = i / 2, k = i % 2;
    AnalogModule* a = chain_.analog(m);
    if (a && a->answers()) {
      in.fluid.inletPump = {a->pwmPeriodUs(k), a->pwmPulseUs(k)};
      in.fluid.outletPump = {a->pwmPeriodUs(2 + k), a->pwmPulseUs(2 + k)};
      in.fluid.wasteValveVolts = a->dacVolts(4 + k);
      in.thermal.auxSsrVolts = a->dacVolts(6 + k);
    } else {
      in.fluid.inletPump = in.fluid.outletPump = {};
      in.fluid.wasteValveVolts = 0.0;
      in.thermal.auxSsrVolts = 0.0;
    }
    DigitalModule* d = chain_.digital(2 + m);
    if (d && d->answers()) {
      in.thermal.mainSsrOn = d->output(k);
      in.fluid.bypassOpen = d->output(2 + k);
    } else {
      in.thermal.mainSsrOn = false;
      in.fluid.bypassOpen = false;
    }
    in.thermal.relayClosed = relayClosed(i);
  }
  for (int n = 0; n < kPrintBars; ++n) {
    PrintBar& bar = plant_->printBar(n);
    // An axis without a driver stays where the plant last had it.
    if (TicDevice* lift = tic(2 * n + 1)) bar.setLiftPosition(static_cast<int32_t>(lift->travel()));
    if (TicDevice* tray = tic(2 * n + 2)) bar.setTrayPosition(static_cast<int32_t>(tray->travel()));
    // The heads print while the bar is down at its print position.
    plant_->station(n).inputs.fluid.printing = bar.switches().down;
  }
}

void Machine::publishSensors() {
  for (int i = 0; i < kStations; ++i) {
    const int m = i / 2, k = i % 2;
    const StationCounts c = plant_->sample(i);
    host::setAnalogInput(i, c.fluid);
    host::setAnalogInput(i + 4, c.auxHeater);
    if (AnalogModule* a = chain_.analog(m)) a->setInputCode(k, static_cast<uint16_t>(c.pressure));
    if (DigitalModule* d = chain_.digital(2 + m)) {
      const FluidCircuit& f = plant_->station(i).fluid;
      const LiftSwitches s = plant_->printBar(i).switches();
      d->setInputCount(k, static_cast<uint16_t>(c.mainHeater));
      d->setInputLevel(2 + k, f.supplyFloat());
      d->setInputLevel(4 + k, f.flushFloat());
      d->setInputLevel(6 + k, s.up);
      d->setInputLevel(8 + k, s.wipe);
      d->setInputLevel(10 + k, s.down);
      d->setInputLevel(12 + k, s.home);
      d->setInputLevel(14 + k, s.limit);
    }
  }
}

void Machine::update(uint64_t nowMs) {
  motion_.step(nowMs);
  if (!plantWired_) return;
  gatherInputs();
  if (nowMs > lastMs_) plant_->step((nowMs - lastMs_) / 1000.0);
  lastMs_ = nowMs;
  publishSensors();
}

Machine& machine() {
  static Machine m;
  return m;
}

}  // namespace sim
