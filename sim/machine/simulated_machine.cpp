/*
 * Couples one plant to the shared expansion chain and stepper drivers with the wiring written out
 * as channel arithmetic. Once attached to the clock, update() gathers the drives, steps the
 * physics over the time since lastMs_ and publishes the sensors. Stations pair up on modules: i /
 * 2 picks the module and i % 2 the channel within each pair. A single installed instance is owned
 * here and is replaced or removed through the free functions at the end.
 */
#include "sim/machine/simulated_machine.h"

#include <memory>

#include "platform/host/clock.h"
#include "platform/host/pins.h"
#include "sim/expansion/chain.h"
#include "sim/motion/motion_machine.h"

namespace sim {
namespace {

// Outputs of a module that is off the bus are taken as de-energised: a module drops out
// because it lost its supply or its connector, and its outputs drop with it.
AnalogModule* liveAnalog(int position) {
  // Returns nullptr both for an empty position and for a module that doesn't answer, so
  // gatherInputs() treats the two alike.
  AnalogModule* m = expansionChain().analog(position);
  return m && m->answers() ? m : nullptr;
}

DigitalModule* liveDigital(int position) {
  DigitalModule* m = expansionChain().digital(position);
  return m && m->answers() ? m : nullptr;
}

std::unique_ptr<SimulatedMachine>& installed() {
  // Sole owner of the installed machine; the static is created on first use and starts empty.
  static std::unique_ptr<SimulatedMachine> m;
  return m;
}

}  // namespace

SimulatedMachine::SimulatedMachine(const PlantParams& params) : plant_(params) {}

SimulatedMachine::~SimulatedMachine() {
  detachFromClock();
}

void SimulatedMachine::attachToClock() {
  // A nonzero listener_ means already attached, so a second call neither registers twice nor moves
  // the time base.
  if (listener_) return;
  // Time spent detached is skipped, not simulated: the next step counts from here.
  lastMs_ = host::nowMs();
  started_ = true;
  listener_ = host::addTimeListener([this](uint64_t now) { update(now); });
  publishSensors();
}

void SimulatedMachine::detachFromClock() {
  if (listener_) host::removeTimeListener(listener_);
  listener_ = 0;
}

bool SimulatedMachine::relayClosed(int station) const {
  // The relay's pin number is the station index itself.
  return host::pinLevel(station) != 0;
}

void SimulatedMachine::gatherInputs() {
  for (int i = 0; i < kStations; ++i) {
    StationInputs& in = plant_.station(i).inputs;
    // Station 3 gives m = 1, k = 1: analog module 1 with PWM 1 and 3 and DAC channels 5 and 7, and
    // digital module 3 with outputs 1 and 3.
    const int m = i / 2, k = i % 2;
    if (AnalogModule* a = liveAnalog(m)) {
      in.fluid.inletPump = {a->pwmPeriodUs(k), a->pwmPulseUs(k)};
      in.fluid.outletPump = {a->pwmPeriodUs(2 + k), a->pwmPulseUs(2 + k)};
      in.fluid.wasteValveVolts = a->dacVolts(4 + k);
      in.thermal.auxSsrVolts = a->dacVolts(6 + k);
    } else {
      in.fluid.inletPump = in.fluid.outletPump = {};
      in.fluid.wasteValveVolts = 0.0;
      in.thermal.auxSsrVolts = 0.0;
    }
    if (DigitalModule* d = liveDigital(2 + m)) {
      in.thermal.mainSsrOn = d->output(k);
      in.fluid.bypassOpen = d->output(2 + k);
    } else {
      in.thermal.mainSsrOn = false;
      in.fluid.bypassOpen = false;
    }
    in.thermal.relayClosed = relayClosed(i);
  }
  for (int n = 0; n < kPrintBars; ++n) {
    // Bars count from 0 here and axes from 1: bar 0 takes axes 1 and 2, bar 3 takes 7 and 8.
    PrintBar& bar = plant_.printBar(n);
    // An axis without a driver stays where the plant last had it.
    if (TicDevice* lift = simTic(2 * n + 1))
      bar.setLiftPosition(static_cast<int32_t>(lift->travel()));
    if (TicDevice* tray = simTic(2 * n + 2))
      bar.setTrayPosition(static_cast<int32_t>(tray->travel()));
    // The heads print while the bar is down at its print position.
    plant_.station(n).inputs.fluid.printing = bar.switches().down;
  }
}

void SimulatedMachine::publishSensors() {
  for (int i = 0; i < kStations; ++i) {
    const int m = i / 2, k = i % 2;
    const StationCounts c = plant_.sample(i);
    host::setAnalogInput(i, c.fluid);
    host::setAnalogInput(i + 4, c.auxHeater);
    // Written whether or not the module answers, so its inputs stay current while it is off the
    // bus.
    if (AnalogModule* a = expansionChain().analog(m))
      a->setInputCode(k, static_cast<uint16_t>(c.pressure));
    if (DigitalModule* d = expansionChain().digital(2 + m)) {
      const FluidCircuit& f = plant_.station(i).fluid;
      const LiftSwitches s = plant_.printBar(i).switches();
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

void SimulatedMachine::update(uint64_t nowMs) {
  // Without attachToClock() the first call only sets the time base, so no physics runs for the
  // time before it.
  if (!started_) {
    started_ = true;
    lastMs_ = nowMs;
  }
  gatherInputs();
  if (nowMs > lastMs_) plant_.step((nowMs - lastMs_) / 1000.0);
  lastMs_ = nowMs;
  publishSensors();
}

SimulatedMachine* simulatedMachine() {
  return installed().get();
}

SimulatedMachine& installSimulatedMachine(const PlantParams& params) {
  // The old machine leaves the clock before the new one attaches, so two plants never drive the
  // same modules. Pointers and references to the old one end here.
  removeSimulatedMachine();
  installed() = std::make_unique<SimulatedMachine>(params);
  installed()->attachToClock();
  return *installed();
}

void removeSimulatedMachine() {
  // The destructor detaches from the clock; with nothing installed this does nothing.
  installed().reset();
}

}  // namespace sim
