// A commissioning plan: the timed command lines a recording sends to a controller. It is a
// scenario file (docs/twin.md) restricted to what may run on a real machine:
//
//   name: pressure start-up
//   end: 10min
//   events:
//     - at: 0
//       send: '{"Pressure1_SETPOINT":20,"Flow1_SETPOINT":50}'
//     - at: 5s
//       send: {Station1_MODE: RUN}
//
// Anything else (a fault or control action 'do', 'http', 'http_request', an expectation, an
// unknown key of the file or of an event, a line that is not a JSON object or holds a key the
// controller does not know) is refused with the line of the file it stands on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace commission {

struct PlanLine {
  uint64_t atMs = 0;  // from the plan's time 0
  std::string line;   // the command line as it is sent
  int fileLine = 0;   // where it stands in the plan file
};

struct Plan {
  std::string name;
  uint64_t endMs = 0;           // 'end', or the last line's time
  std::vector<PlanLine> lines;  // in time order (file order at equal times)
};

// Reads a plan from its text; false with "line N: ..." in *error.
bool parsePlan(const std::string& text, Plan* out, std::string* error);
// Reads a plan file; the message starts with the file's name.
bool loadPlan(const std::string& path, Plan* out, std::string* error);

// The line of a plan written for station 1, rewritten for station `station` (1..4): every
// per-station key of station 1 becomes that station's key, and an 'axis' of 1 becomes the
// station. Keys of the other stations and system keys stay. A line for station 1 is left as it
// is, byte for byte.
std::string lineForStation(const std::string& line, int station);

// Whether `key` is one a command line may hold: a settings key (each station's own name for a
// per-station key), or one of the line's own keys (id, cmd, axis, value, GET).
bool knownLineKey(const std::string& key);

}  // namespace commission
