// The controller firmware as the runner sees it: setup, loop, a restart that brings every
// static of the firmware back to its power-up value, and the firmware's table of accessors.
#pragma once

#include <memory>
#include <string>

#include "contract/firmware_contract.h"

namespace twin {

class Firmware {
 public:
  virtual ~Firmware() = default;
  virtual void setup() = 0;
  virtual void loop() = 0;
  // Puts the firmware's static state back to power-up values; false when it cannot.
  virtual bool reload() = 0;
  virtual std::string error() const { return {}; }
  // The firmware's table of typed accessors (the trend, tests, the endpoint read the firmware
  // only through it), or nullptr while there is none. A reload gives a new table.
  virtual const QeloFirmwareContract* contract() const = 0;
};

// The table of a firmware module, checked: false with a message when it is missing, was built
// for another version of the table, or for another number of stations than the machine has.
bool checkContract(const QeloFirmwareContract* c, std::string* error);

// The firmware built as a loadable module: unloading and loading it again re-runs every
// static initialiser, as a controller reset does.
std::unique_ptr<Firmware> loadFirmwareModule(const std::string& path, std::string* error);

// Default location of the module: beside the running executable.
std::string defaultFirmwareModulePath();

}  // namespace twin
