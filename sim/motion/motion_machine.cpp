#include "sim/motion/motion_machine.h"

#include <memory>

#include "platform/host/clock.h"

namespace sim {
namespace {

struct Machine {
  MotionMachineConfig config;
  std::unique_ptr<TicDevice> tic[kTicCount];
  std::unique_ptr<SmcDevice> actuator[kActuatorCount];
  int listener = 0;
};

std::unique_ptr<Machine>& machine() {
  static std::unique_ptr<Machine> m;
  return m;
}

void stepMachine(uint64_t nowMs) {
  Machine* m = machine().get();
  if (!m) return;
  for (auto& a : m->actuator) {
    if (a) a->step(nowMs);
  }
  for (auto& t : m->tic) {
    if (t) t->step(nowMs);
  }
  if (m->config.actuator1EndPullsTic1Rx && m->tic[0]) {
    m->tic[0]->setPulledLow(TicPin::RX, m->actuator[0] && m->actuator[0]->atExtendedEnd());
  }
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

void installMotionMachine(const MotionMachineConfig& config) {
  removeMotionMachine();
  auto m = std::make_unique<Machine>();
  m->config = config;
  const uint64_t now = host::nowMs();
  for (int i = 0; i < kTicCount; ++i) {
    if (!config.tic[i].present) continue;
    m->tic[i] = std::make_unique<TicDevice>(kFirstTicAddress + i, config.tic[i], now);
    host::i2cAttach(kFirstTicAddress + i, m->tic[i].get());
  }
  for (int i = 0; i < kActuatorCount; ++i) {
    if (!config.actuator[i].present) continue;
    m->actuator[i] =
        std::make_unique<SmcDevice>(kFirstActuatorAddress + i, config.actuator[i], now);
    host::i2cAttach(kFirstActuatorAddress + i, m->actuator[i].get());
  }
  m->listener = host::addTimeListener(stepMachine);
  machine() = std::move(m);
  stepMachine(now);
}

void installDefaultMotionMachine() {
  installMotionMachine(defaultMotionMachineConfig());
}

void removeMotionMachine() {
  std::unique_ptr<Machine>& m = machine();
  if (!m) return;
  host::removeTimeListener(m->listener);
  for (int i = 0; i < kTicCount; ++i) {
    if (m->tic[i]) host::i2cAttach(kFirstTicAddress + i, nullptr);
  }
  for (int i = 0; i < kActuatorCount; ++i) {
    if (m->actuator[i]) host::i2cAttach(kFirstActuatorAddress + i, nullptr);
  }
  m.reset();
}

TicDevice* simTic(int axis) {
  Machine* m = machine().get();
  return (m && axis >= 1 && axis <= kTicCount) ? m->tic[axis - 1].get() : nullptr;
}

SmcDevice* simActuator(int actuator) {
  Machine* m = machine().get();
  return (m && actuator >= 1 && actuator <= kActuatorCount) ? m->actuator[actuator - 1].get()
                                                            : nullptr;
}

}  // namespace sim
