/*
 * Runs the simulated machine from the controller clock: the constructor registers a time listener,
 * and clock moves then reach update(). That steps the drivers and actuators first, reads the
 * drives, advances the plant over the elapsed time and writes the new sensor values back. The
 * plant part runs only while plantWired_ is set, and lastMs_ marks how far its physics has come.
 * Across a power cut, offMotion_ holds the carriage and rod positions while the devices themselves
 * are gone.
 */
#include "sim/machine/machine.h"

#include "config/QELO_WIRING.h"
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

// Unregisters before the members are destroyed, because the listener captured this; motion_ then
// takes its devices off the bus in its own destructor.
Machine::~Machine() {
  host::removeTimeListener(listener_);
}

void Machine::install(const MachineConfig& config) {
  // The modules must be in place before wirePlant(), which publishes the first sensor values onto
  // them.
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
    // standing() reads the live devices, so it comes before remove(). A second powerOff() finds
    // nothing fitted and leaves the saved positions alone.
    offMotion_ = motion_.standing();
    motionOff_ = true;
    motion_.remove();
  }
}

void Machine::powerOn() {
  // fitMotion() and removeMotion() clear motionOff_, so what they set up during a power cut isn't
  // overwritten by the saved configuration.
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
  // Destroys the old plant, so references taken from plant() end here. lastMs_ then starts at now,
  // which keeps the first update() from simulating time before the wiring.
  plant_ = std::make_unique<Plant>(params);
  plantWired_ = true;
  lastMs_ = host::nowMs();
  publishSensors();
}

void Machine::unwirePlant() {
  plantWired_ = false;
}

bool Machine::relayClosed(int station) const {
  return host::pinLevel(qelo_wiring::channel(qelo_wiring::kHeaterSupply, station)) != 0;
}

// Outputs of a module that is off the bus are taken as de-energised: a module drops out
// because it lost its supply or its connector, and its outputs drop with it. Where each drive
// and sensor is wired: config/QELO_WIRING.h.
void Machine::gatherInputs() {
  using namespace qelo_wiring;
  for (int i = 0; i < kStations; ++i) {
    StationInputs& in = plant_->station(i).inputs;
    // One lookup by the inlet pump's position serves all four analog drives, so the cable plan
    // must keep a station's pumps, waste valve and auxiliary heater SSR on one module.
    AnalogModule* a = chain_.analog(modulePosition(kInletPump, i));
    if (a && a->answers()) {
      const int inlet = channel(kInletPump, i), outlet = channel(kOutletPump, i);
      in.fluid.inletPump = {a->pwmPeriodUs(inlet), a->pwmPulseUs(inlet)};
      in.fluid.outletPump = {a->pwmPeriodUs(outlet), a->pwmPulseUs(outlet)};
      in.fluid.wasteValveVolts = a->dacVolts(channel(kWasteValve, i));
      in.thermal.auxSsrVolts = a->dacVolts(channel(kAuxHeaterSsr, i));
    } else {
      in.fluid.inletPump = in.fluid.outletPump = {};
      in.fluid.wasteValveVolts = 0.0;
      in.thermal.auxSsrVolts = 0.0;
    }
    DigitalModule* d = chain_.digital(modulePosition(kMainHeaterSsr, i));
    if (d && d->answers()) {
      in.thermal.mainSsrOn = d->output(channel(kMainHeaterSsr, i));
      in.fluid.bypassOpen = d->output(channel(kBypassValve, i));
    } else {
      in.thermal.mainSsrOn = false;
      in.fluid.bypassOpen = false;
    }
    in.thermal.relayClosed = relayClosed(i);
  }
  for (int n = 1; n <= kPrintBars; ++n) {
    PrintBar& bar = plant_->printBar(n - 1);
    // An axis without a driver stays where the plant last had it.
    if (TicDevice* lift = tic(liftAxis(n)))
      bar.setLiftPosition(static_cast<int32_t>(lift->travel()));
    if (TicDevice* tray = tic(trayAxis(n)))
      bar.setTrayPosition(static_cast<int32_t>(tray->travel()));
    // The heads print while the bar is down at its print position.
    plant_->station(barStation(n)).inputs.fluid.printing = bar.switches().down;
  }
}

void Machine::publishSensors() {
  using namespace qelo_wiring;
  for (int i = 0; i < kStations; ++i) {
    const StationCounts c = plant_->sample(i);
    host::setAnalogInput(channel(kFluidTemperature, i), c.fluid);
    host::setAnalogInput(channel(kAuxHeaterTemperature, i), c.auxHeater);
    // Unlike gatherInputs(), this doesn't ask answers(): the inputs of a module off the bus keep
    // following the plant and are current when it answers again.
    if (AnalogModule* a = chain_.analog(modulePosition(kPressureSensor, i)))
      a->setInputCode(channel(kPressureSensor, i), static_cast<uint16_t>(c.pressure));
    if (DigitalModule* d = chain_.digital(modulePosition(kMainHeaterTemperature, i))) {
      const FluidCircuit& f = plant_->station(i).fluid;
      // The switches of the print bar whose inputs are this station's.
      const LiftSwitches s = plant_->printBar(i).switches();
      d->setInputCount(channel(kMainHeaterTemperature, i), static_cast<uint16_t>(c.mainHeater));
      d->setInputLevel(channel(kSupplyFloat, i), f.supplyFloat());
      d->setInputLevel(channel(kFlushFloat, i), f.flushFloat());
      d->setInputLevel(channel(kLiftUpSwitch, i), s.up);
      d->setInputLevel(channel(kLiftWipeSwitch, i), s.wipe);
      d->setInputLevel(channel(kLiftDownSwitch, i), s.down);
      d->setInputLevel(channel(kHomeSwitch, i), s.home);
      d->setInputLevel(channel(kLimitSwitch, i), s.limit);
    }
  }
}

void Machine::refreshInputs() {
  if (plantWired_) gatherInputs();
}

void Machine::update(uint64_t nowMs) {
  // The drivers move before gatherInputs() so that the print bars get this moment's travel, not
  // the previous one's.
  motion_.step(nowMs);
  if (!plantWired_) return;
  gatherInputs();
  // A move from 1000 to 1250 ms steps the plant by 0.25 s. The guard also keeps the unsigned
  // difference from wrapping if the time is not later.
  if (nowMs > lastMs_) plant_->step((nowMs - lastMs_) / 1000.0);
  lastMs_ = nowMs;
  publishSensors();
}

Machine& machine() {
  // Built on the first call with nothing fitted; the caller still has to install() a
  // configuration.
  static Machine m;
  return m;
}

}  // namespace sim
