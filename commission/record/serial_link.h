// The controller's USB serial port as the recorder's link (115200 8N1, raw).
#pragma once

#include <memory>
#include <string>

#include "commission/record/link.h"

namespace record {

// The port is opened at the first line and opened again after it went away (a controller that
// restarts re-enumerates its USB port; a twin's pseudo-terminal goes with the twin).
std::unique_ptr<Link> makeSerialLink(const std::string& device);

}  // namespace record
