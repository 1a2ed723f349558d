/*
 * Drives the linked firmware on the virtual clock for the test fixture. SetUp() puts the clock
 * mode, the in-memory serial port and the settings directory in place before it builds the runner;
 * powerUp() then starts the firmware through that runner, and scan() and runFor() move it on.
 */
#include "support/harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/controller.h"
#include "platform/host/platform.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"

namespace qtest {

// The leading :: picks the global function; a bare setup() would call this method again without
// end.
void LinkedFirmware::setup() {
  ::setup();
}
void LinkedFirmware::loop() {
  ::loop();
}

std::string makeTempDir(const std::string& tag) {
  namespace fs = std::filesystem;
  std::string base = fs::temp_directory_path().string() + "/qelo-" + tag + "-XXXXXX";
  std::string buf = base;
  if (!mkdtemp(buf.data())) return fs::temp_directory_path().string();
  return buf;
}

void FirmwareTest::SetUp() {
  host::setClockMode(host::ClockMode::Virtual);
  serial_ = std::make_shared<host::MemorySerial>();
  host::setSerialBackend(serial_);
  kvDir_ = makeTempDir("kv");
  host::setKvDirectory(kvDir_);
  // The machine's default expansion chain; a test may change it before powerUp().
  sim::machine().chain().setLayout(sim::defaultExpansionLayout());
  twin::RunnerOptions opt;
  opt.clock = host::ClockMode::Virtual;
  opt.speed = 0;
  // Read once here: a later change to scanMs_ does not reach the runner.
  opt.scanMs = scanMs_;
  runner_ = std::make_unique<twin::Runner>(firmware_, opt);
}

void FirmwareTest::powerUp() {
  runner_->start();
}

void FirmwareTest::scan(int n) {
  for (int i = 0; i < n; ++i) runner_->scan();
}

void FirmwareTest::runFor(uint64_t ms) {
  runner_->runFor(ms);
}

void FirmwareTest::send(const std::string& bytes) {
  serial_->inject(bytes);
}

std::string FirmwareTest::takeSerial() {
  return serial_->takeOutput();
}

}  // namespace qtest
