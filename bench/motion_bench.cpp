// Scan cycles with every stepper driver and actuator fitted: host time per scan, and the I2C
// traffic the motion layer puts on the bus per scan and the wire time it takes at 400 kHz.
#include <Wire.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "app/controller.h"
#include "core/process_image.h"
#include "platform/host/clock.h"
#include "platform/host/i2c.h"
#include "platform/host/serial.h"
#include "sim/motion/motion_machine.h"
#include "sim/machine/machine.h"

namespace {

void report(benchmark::State& state, uint64_t scans) {
  const host::I2cTraffic t = host::i2cTotalTraffic();
  const double n = scans ? static_cast<double>(scans) : 1.0;
  state.counters["i2c_transactions_per_scan"] = static_cast<double>(t.transactions) / n;
  state.counters["i2c_wire_us_per_scan"] = static_cast<double>(t.busTimeNs) / 1000.0 / n;
}

void runScans(benchmark::State& state, bool sequence) {
  host::setClockMode(host::ClockMode::Virtual);
  auto port = std::make_shared<host::MemorySerial>();
  port->setOpen(false);  // no console text to format
  host::setSerialBackend(port);
  sim::machine().fitMotion(sim::defaultMotionMachineConfig());
  Wire.begin();
  Wire.setClock(400000);
  setup();
  host::i2cResetTraffic();
  uint64_t scans = 0;
  for (auto _ : state) {
    if (sequence && !wipeCommand) wipeCommand = true;
    loop();
    host::advance(10);
    ++scans;
  }
  report(state, scans);
  sim::machine().removeMotion();
}

// Idle machine: fixed print-bar speeds every scan, a service pass every tenth scan.
void BM_ScanIdleMotion(benchmark::State& state) {
  runScans(state, false);
}
BENCHMARK(BM_ScanIdleMotion);

// A wipe sequence always running: a position poll on every scan besides.
void BM_ScanWipeSequence(benchmark::State& state) {
  runScans(state, true);
}
BENCHMARK(BM_ScanWipeSequence);

}  // namespace
