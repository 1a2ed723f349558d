// The controller firmware as the runner sees it: setup, loop, and a restart that brings every
// static of the firmware back to its power-up value.
#pragma once

#include <memory>
#include <string>

namespace twin {

class Firmware {
 public:
  virtual ~Firmware() = default;
  virtual void setup() = 0;
  virtual void loop() = 0;
  // Puts the firmware's static state back to power-up values; false when it cannot.
  virtual bool reload() = 0;
  virtual std::string error() const { return {}; }
  // Address of one of the firmware's globals (tests and the twin's inspection), or nullptr.
  virtual void* symbol(const char* name) {
    (void)name;
    return nullptr;
  }
};

// The firmware built as a loadable module: unloading and loading it again re-runs every
// static initialiser, as a controller reset does.
std::unique_ptr<Firmware> loadFirmwareModule(const std::string& path, std::string* error);

// Default location of the module: beside the running executable.
std::string defaultFirmwareModulePath();

}  // namespace twin
