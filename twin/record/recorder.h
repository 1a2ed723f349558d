// Records a live session as a scenario file the twin plays back: every line the controller read
// from its serial port, every request its HTTP endpoint took and every action the twin carried
// out, each at the controller time the firmware saw it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/host/network.h"
#include "twin/scenario/scenario_writer.h"

namespace twin {

// The event lines (without `at`) that replay one HTTP request the controller read: an `http`
// command where a POST of its body would give the controller the same line, else the request's
// own bytes (`http_request`).
std::string httpEventLines(const std::string& request, bool peerClosed);

// The settings store in `dir` as its recording header states it: one comment text per record
// file, "store record NAME HASH" (a 64-bit FNV-1a hash of the file's bytes), after a first
// "store: N records in DIR", so a replay can tell whether it starts from the same store.
std::vector<std::string> storeNotes(const std::string& dir);
// What differs between the store a recording's header states and the store in `dir`, one text
// per record ("'NAME' differs", "'NAME' is missing", "'NAME' is extra"); empty when they agree or
// the recording states no store.
std::vector<std::string> storeDifferences(const std::string& recordingText, const std::string& dir);

class SessionRecorder : public host::NetworkTap {
 public:
  SessionRecorder() = default;
  ~SessionRecorder() override;
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Creates the file and writes the header: `notes` as comments, millis_start when set, and
  // whether a host held the serial port open as the session began.
  bool open(const std::string& path, const std::vector<std::string>& notes, bool millisStartSet,
            uint32_t millisStart, bool serialOpen, std::string* error);
  bool isOpen() const { return file_ != nullptr; }
  // Times in the file count from the end of start-up.
  void setStart(uint64_t startMs);
  // Before each scan cycle, with the controller time it starts at.
  void scanStarting(uint64_t nowMs);
  // A byte the controller read from its serial port.
  void serialByte(uint8_t b);
  // The controller restarted: a line it had begun is lost with it.
  void controllerRestarted();
  // An action (not send or http: those are recorded as the controller reads them) carried out
  // at nowMs, as its JSON object.
  void action(const nlohmann::json& j, uint64_t nowMs);
  // Writes what is left and the end time; the file is complete.
  void close(uint64_t endMs);

  // host::NetworkTap.
  void accepted(int connection, uint16_t controllerPort) override;
  void read(int connection, uint8_t byte) override;
  void stopped(int connection, bool peerClosed) override;

 private:
  struct Event {
    uint64_t atMs;
    std::string lines;  // the event's keys after `at`, indented
  };
  struct Request {
    uint64_t acceptedMs = 0;
    uint64_t stampMs = 0;  // the scan before the one that read the last byte
    std::string bytes;
  };
  void add(uint64_t nowMs, std::string lines);
  void finish(int connection, bool peerClosed);
  void flush(bool all);

  FILE* file_ = nullptr;
  ScenarioWriter writer_;
  uint64_t startMs_ = 0;
  uint64_t scanStartMs_ = 0;
  uint64_t previousScanStartMs_ = 0;
  std::string line_;  // serial bytes since the last line end
  std::vector<Event> pending_;
  std::map<int, Request> requests_;
};

}  // namespace twin
