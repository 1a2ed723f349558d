// The firmware image for the controller's CPU, run on an emulated Cortex-M7
// (qemu-system-arm -M mps2-an500) in lockstep with the twin: the twin commands each setup(),
// scan and accessor read over the bus (platform/target/bus_protocol.h) and answers every
// platform request of the image from this process's platform: the same simulated machine,
// store, serial port and network the host firmware uses.
#pragma once

#include <memory>
#include <string>

#include "twin/run/firmware.h"

namespace twin {

// "target": the image built beside this program (target/qelo-target.elf); true also for a path
// ending in .elf.
bool isTargetFirmware(const std::string& firmwareOption);
std::string defaultTargetImagePath();

// Starts QEMU with the image; null with a message when it cannot.
std::unique_ptr<Firmware> startTargetFirmware(const std::string& imagePath, std::string* error);

// The image's stack high-water mark and heap peak (target only; false for other firmware).
struct TargetStats {
  uint32_t stackUsed = 0;
  uint32_t stackSize = 0;
  uint32_t heapPeak = 0;
};
bool targetStats(Firmware& firmware, TargetStats* out);

}  // namespace twin
