// The fuzz targets' firmware rig (see rig.h).
#include "rig.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "app/controller.h"
#include "core/process_image.h"
#include "platform/host/clock.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"
#include "sim/machine/machine.h"

namespace fuzzrig {
namespace {

std::shared_ptr<host::MemorySerial> gSerial;
std::string gStoreDir;

void removeStore() {
  std::error_code ec;
  if (!gStoreDir.empty()) std::filesystem::remove_all(gStoreDir, ec);
}

// A store of its own on a RAM disk: millions of writes stay fast and spare the real disk.
std::string makeStoreDir() {
  std::string base = std::filesystem::is_directory("/dev/shm")
                         ? "/dev/shm"
                         : std::filesystem::temp_directory_path().string();
  std::string dir = base + "/qelo-fuzz-XXXXXX";
  if (!mkdtemp(dir.data())) abort();
  return dir;
}

}  // namespace

void prepareHost() {
  if (gSerial) return;
  host::setClockMode(host::ClockMode::Virtual);
  gSerial = std::make_shared<host::MemorySerial>();
  host::setSerialBackend(gSerial);
  gStoreDir = makeStoreDir();
  atexit(removeStore);
  host::setKvDirectory(gStoreDir);
}

void powerUp() {
  static bool done = false;
  if (done) return;
  done = true;
  prepareHost();
  sim::machine().install(sim::MachineConfig{});
  ::setup();
  takeSerial();
}

void beginInput() {
  // A restart request of an earlier input: the controller would have restarted since, which
  // clears it (this rig cannot reload the firmware).
  REBOOT = 0;
  takeSerial();
}

bool scan() {
  ::loop();
  host::advance(10);
  return !host::watchdogExpired();
}

std::string takeSerial() {
  return gSerial ? gSerial->takeOutput() : std::string();
}

void injectSerial(const uint8_t* data, size_t size) {
  gSerial->inject(std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace fuzzrig
