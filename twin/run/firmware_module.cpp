// The firmware module: loaded with dlopen, reached through its exported table.
#include <Arduino.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "sim/plant/params.h"
#include "twin/run/firmware.h"

namespace twin {
namespace {

// Keeps a firmware module loaded and forwards setup() and loop() to the table it exports. load()
// either leaves both handle_ and contract_ set or, on failure, neither, with the reason in error_;
// unload() clears both. A reload replaces the table, so a pointer from contract() must not be kept
// across one.
class ModuleFirmware : public Firmware {
 public:
  explicit ModuleFirmware(std::string path) : path_(std::move(path)) { load(); }
  ~ModuleFirmware() override { unload(); }

  bool ok() const { return contract_ != nullptr; }
  void setup() override {
    // Power-up when setup() runs: a module loaded before the clock was set (a chosen start of
    // millis()) is loaded again, so its static constructors read the clock setup() starts at,
    // as on the controller and the emulated target.
    if (loadedAtMs_ != ::millis() && !reload()) return;
    if (contract_) contract_->setup();
  }
  void loop() override {
    if (contract_) contract_->loop();
  }
  bool reload() override {
    // The old copy has to go first: dlopen on a library that is still loaded returns the same
    // handle and runs no static initialiser again.
    unload();
    return load();
  }
  std::string error() const override { return error_; }
  const QeloFirmwareContract* contract() const override { return contract_; }

 private:
  bool load() {
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a scan.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* e = dlerror();
      error_ = e ? e : "cannot load firmware module";
      return false;
    }
    auto table = reinterpret_cast<QeloFirmwareContractFn>(dlsym(handle_, QELO_CONTRACT_SYMBOL));
    if (!table) {
      error_ = "the firmware module exports no " QELO_CONTRACT_SYMBOL "()";
      unload();
      return false;
    }
    const QeloFirmwareContract* c = table();
    if (!checkContract(c, &error_)) {
      unload();
      return false;
    }
    contract_ = c;
    // Read after dlopen has run the static constructors; setup() compares it with the clock to
    // decide whether they must run again.
    loadedAtMs_ = ::millis();
    return true;
  }
  void unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    contract_ = nullptr;
  }

  std::string path_;
  uint32_t loadedAtMs_ = 0;  // millis() when the module was loaded
  std::string error_;
  void* handle_ = nullptr;
  const QeloFirmwareContract* contract_ = nullptr;
};

}  // namespace

bool checkContract(const QeloFirmwareContract* c, std::string* error) {
  if (!c) {
    *error = "the firmware module gives no table of entry points";
    return false;
  }
  // Checked before the other fields, because a table of another layout would have them at other
  // offsets.
  if (c->version != QELO_CONTRACT_VERSION || c->size != sizeof(QeloFirmwareContract)) {
    *error = "the firmware module's table is version " + std::to_string(c->version) + " (" +
             std::to_string(c->size) + " bytes); this twin needs version " +
             std::to_string(QELO_CONTRACT_VERSION) + " (" +
             std::to_string(sizeof(QeloFirmwareContract)) + " bytes)";
    return false;
  }
  if (!c->setup || !c->loop) {
    *error = "the firmware module's table has no setup() or loop()";
    return false;
  }
  // Callers index the per-station accessors up to sim::kStations - 1, as the trend does, so the
  // counts must match exactly.
  if (c->stations != sim::kStations) {
    *error = "the firmware module is built for " + std::to_string(c->stations) +
             " stations; this machine has " + std::to_string(sim::kStations);
    return false;
  }
  return true;
}

std::unique_ptr<Firmware> loadFirmwareModule(const std::string& path, std::string* error) {
  auto fw = std::make_unique<ModuleFirmware>(path);
  if (!fw->ok()) {
    if (error) *error = fw->error();
    return nullptr;
  }
  return fw;
}

std::string defaultFirmwareModulePath() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer is kept for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return QELO_FW_MODULE_NAME;
  buf[n] = '\0';
  std::string exe(buf);
  auto slash = exe.rfind('/');
  // For example, /opt/twin/run gives /opt/twin, then the slash and the module name.
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" +
         QELO_FW_MODULE_NAME;
}

}  // namespace twin
