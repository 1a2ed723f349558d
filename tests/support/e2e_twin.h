// qelo-sim as a host and a commissioning engineer meet it: the controller's serial port on the
// twin's standard streams, the controller's HTTP port and the twin's control endpoint on
// loopback, all on the virtual clock. Nothing here reaches into the process: the twin runs as a
// harness::TwinProcess, and every request goes through the loopback client.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/twin_process.h"

namespace e2e {

// Wall-clock patience for anything the twin is asked to reach; generous, so that a slow
// (sanitized, loaded) build only takes longer.
// QELO_E2E_PATIENCE multiplies it; against the firmware image on the emulated CPU
// (QELO_E2E_FIRMWARE), which runs a few times real time on a loaded machine, it is 10 unless set.
inline int wallTimeoutMs() {
  const char* factor = std::getenv("QELO_E2E_PATIENCE");
  const int f = factor ? std::atoi(factor) : std::getenv("QELO_E2E_FIRMWARE") ? 10 : 1;
  return 60000 * (f > 1 && f < 100 ? f : 1);
}
inline const int kWallTimeoutMs = wallTimeoutMs();

class TwinProcess {
 public:
  TwinProcess();
  // Stops the twin; a twin that does not end cleanly fails the running test.
  ~TwinProcess();

  // Starts the twin with its settings store in a fresh temporary directory. `speed` is the
  // virtual clock's pace (controller ms per wall ms, 0 as fast as possible); `extra` are further
  // command-line options. Returns "" or what went wrong.
  std::string start(double speed, const std::vector<std::string>& extra = {});
  // A file in the test's temporary directory.
  std::string writeFile(const std::string& name, const std::string& text) const;

  // A host line on the controller's serial port.
  void send(const std::string& line);
  // Sends a line holding "GET" and returns the report that answers it (null on time-out).
  nlohmann::json ask(const std::string& line);
  nlohmann::json report(const std::string& selector);
  // Everything the controller wrote on its serial port, and a mark to look from.
  const std::string& serial() const { return p_.serial(); }
  size_t serialMark() const { return p_.serial().size(); }
  bool waitForSerial(const std::string& needle, size_t from, int timeoutMs = kWallTimeoutMs);
  // The twin's own messages (standard error).
  const std::string& log() const { return p_.messages(); }
  bool waitForLog(const std::string& needle, size_t from, int timeoutMs = kWallTimeoutMs);

  // A request to the controller's HTTP endpoint (/json); the whole reply. The endpoint is
  // looked up again after a restart, which opens it anew.
  std::string httpJson(const std::string& body);

  // The plant's true state, from the control endpoint.
  nlohmann::json state();
  // One action on the control endpoint; true when it was accepted.
  bool act(const nlohmann::json& action);
  // Polls the state until `pred` holds and returns that state; on time-out the last state read,
  // with "timed_out" set.
  nlohmann::json waitForState(const std::function<bool(const nlohmann::json&)>& pred,
                              int timeoutMs = kWallTimeoutMs);
  // The state once the controller's clock has moved on by at least `ms`.
  nlohmann::json runFor(uint64_t ms);

 private:
  std::string dir_;
  harness::TwinProcess p_;
  int controlPort_ = 0;
  bool started_ = false;
};

// Controller time (ms) of a state.
uint64_t controllerMs(const nlohmann::json& state);
// Station n (1..4) and print bar n of a state.
const nlohmann::json& station(const nlohmann::json& state, int n);
const nlohmann::json& printBar(const nlohmann::json& state, int n);
// How often `needle` occurs in `text` from `from` on.
int countOf(const std::string& text, const std::string& needle, size_t from = 0);

}  // namespace e2e
