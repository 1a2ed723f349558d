/*
 * Loads the firmware from a shared library and passes setup() and loop() on to the functions found
 * in it. loadFirmwareModule() hands out an object only when the library and both functions were
 * found. A reload closes the library and opens it again; if the opening fails, setup() and loop()
 * do nothing and error() gives the reason.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "twin/firmware.h"

namespace twin {
namespace {

class ModuleFirmware : public Firmware {
 public:
  explicit ModuleFirmware(std::string path) : path_(std::move(path)) { load(); }
  ~ModuleFirmware() override { unload(); }

  bool ok() const { return handle_ && setup_ && loop_; }
  void setup() override {
    if (setup_) setup_();
  }
  void loop() override {
    if (loop_) loop_();
  }
  bool reload() override {
    unload();
    return load();
  }
  std::string error() const override { return error_; }
  void* symbol(const char* name) override { return handle_ ? dlsym(handle_, name) : nullptr; }

 private:
  bool load() {
    // RTLD_NOW resolves every function while loading, so a missing one fails here and not in the
    // middle of a loop.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* e = dlerror();
      error_ = e ? e : "cannot load firmware module";
      return false;
    }
    // These are the compiled C++ names of setup() and loop() without parameters.
    setup_ = reinterpret_cast<void (*)()>(dlsym(handle_, "_Z5setupv"));
    loop_ = reinterpret_cast<void (*)()>(dlsym(handle_, "_Z4loopv"));
    if (!setup_ || !loop_) {
      error_ = "firmware module has no setup() or loop()";
      return false;
    }
    return true;
  }
  void unload() {
    if (handle_) dlclose(handle_);
    // Pointers into a closed library must not be used again; that includes addresses symbol() gave
    // out before a reload.
    handle_ = nullptr;
    setup_ = loop_ = nullptr;
  }

  std::string path_;
  std::string error_;
  void* handle_ = nullptr;
  void (*setup_)() = nullptr;
  void (*loop_)() = nullptr;
};

}  // namespace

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
  // readlink() adds no terminating zero, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return QELO_FW_MODULE_NAME;
  buf[n] = '\0';
  std::string exe(buf);
  auto slash = exe.rfind('/');
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" +
         QELO_FW_MODULE_NAME;
}

}  // namespace twin
