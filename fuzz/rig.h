// Shared start-up of the fuzz targets: the firmware powered up on the virtual clock against the
// default simulated machine, its settings store on a RAM disk and its serial port in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzrig {

// Longest line the intake ever hands to the dispatcher (its line buffer less the terminator).
constexpr size_t kMaxLine = 255;

// Clock, serial port and store only, for targets that run no firmware.
void prepareHost();
// prepareHost(), the default machine fitted, and setup() run; once per process.
void powerUp();
// Call at the start of each input: forgets what earlier inputs left that only a restart clears.
void beginInput();
// One scan cycle of 10 ms. False when the hardware watchdog ran out: the controller would now
// restart, so the input ends there.
bool scan();
// Serial output since the last take; taking it keeps memory flat over millions of runs.
std::string takeSerial();
void injectSerial(const uint8_t* data, size_t size);

// Splits data at '\n' into lines of at most kMaxLine bytes and calls fn(line) for each
// (a longer piece is cut, as the intake would never deliver it whole).
template <typename Fn>
void forEachLine(const uint8_t* data, size_t size, Fn fn) {
  size_t start = 0;
  while (start <= size) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    const size_t len = end - start < kMaxLine ? end - start : kMaxLine;
    fn(std::string(reinterpret_cast<const char*>(data) + start, len));
    start = end + 1;
  }
}

// One input of a line-driven target after power-up: each line to handle(line), a scan cycle
// after each, until the input ends or the watchdog runs out.
template <typename Fn>
void playLines(const uint8_t* data, size_t size, Fn handle) {
  powerUp();
  beginInput();
  bool running = true;
  forEachLine(data, size, [&](const std::string& line) {
    if (!running) return;
    handle(line);
    running = scan();
  });
  takeSerial();
}

}  // namespace fuzzrig
