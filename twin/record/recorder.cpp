// Recorded sessions: the controller's inputs as it read them, written as scenario events.
#include "twin/record/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "twin/scenario/http_command.h"
#include "twin/scenario/scenario_writer.h"

namespace twin {
namespace {

// The controller's HTTP endpoint keeps a request in a buffer of this many bytes, one for the
// terminator; a longer request is refused as too large.
const size_t kEndpointRequestMax = 1400;

// The body of a request whose command the controller takes as it is; empty when the request is
// anything else (no body, a body that is not one JSON line, a length that does not match it,
// OPTIONS, too large), so that only the request's own bytes replay it faithfully.
std::string plainCommand(const std::string& request) {
  if (request.size() >= kEndpointRequestMax || request.find('\0') != std::string::npos ||
      request.compare(0, 8, "OPTIONS ") == 0) {
    return std::string();
  }
  const size_t head = request.find("\r\n\r\n");
  if (head == std::string::npos) return std::string();
  const std::string body = request.substr(head + 4);
  if (body.empty() || body[0] != '{' || body.find_first_of("\r\n") != std::string::npos) {
    return std::string();
  }
  // The endpoint reads the first length header in the request, in either spelling.
  size_t cl = request.find("Content-Length:");
  if (cl == std::string::npos) cl = request.find("content-length:");
  if (cl == std::string::npos || cl > head) return std::string();
  const long declared = std::strtol(request.c_str() + cl + 15, nullptr, 10);
  if (declared != static_cast<long>(body.size())) return std::string();
  if (httpCommandRequest(body).size() >= kEndpointRequestMax) return std::string();
  return body;
}

}  // namespace

std::string httpEventLines(const std::string& request, bool peerClosed) {
  const std::string command = peerClosed ? std::string() : plainCommand(request);
  if (!command.empty()) return textKeyLines("http", command);
  std::string lines = textKeyLines("http_request", request);
  if (peerClosed) lines += "    close: true\n";
  return lines;
}

namespace {

// Record file name to the hash of its bytes, for every record of the store (no temporary files).
std::map<std::string, std::string> storeRecords(const std::string& dir) {
  std::map<std::string, std::string> records;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || !entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    uint64_t h = 1469598103934665603ull;
    char c = 0;
    while (in.get(c)) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    records[name] = hex;
  }
  return records;
}

}  // namespace

std::vector<std::string> storeNotes(const std::string& dir) {
  const auto records = storeRecords(dir);
  std::vector<std::string> notes = {"store: " + std::to_string(records.size()) + " records in " +
                                    dir};
  for (const auto& r : records) notes.push_back("store record " + r.first + " " + r.second);
  return notes;
}

std::vector<std::string> storeDifferences(const std::string& recordingText,
                                          const std::string& dir) {
  std::map<std::string, std::string> recorded;
  bool stated = false;
  std::istringstream lines(recordingText);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 9, "# store: ") == 0) stated = true;
    if (line.compare(0, 15, "# store record ") != 0) continue;
    std::istringstream words(line.substr(15));
    std::string name, hash;
    if (words >> name >> hash) recorded[name] = hash;
  }
  std::vector<std::string> diffs;
  if (!stated) return diffs;
  const auto now = storeRecords(dir);
  for (const auto& r : recorded) {
    const auto it = now.find(r.first);
    if (it == now.end()) {
      diffs.push_back("'" + r.first + "' is missing");
    } else if (it->second != r.second) {
      diffs.push_back("'" + r.first + "' differs");
    }
  }
  for (const auto& r : now) {
    if (!recorded.count(r.first)) diffs.push_back("'" + r.first + "' is extra");
  }
  return diffs;
}

SessionRecorder::~SessionRecorder() {
  if (file_) std::fclose(file_);
}

bool SessionRecorder::open(const std::string& path, const std::vector<std::string>& notes,
                           bool millisStartSet, uint32_t millisStart, bool serialOpen,
                           std::string* error) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    *error = "cannot write the record file " + path + ": " + std::strerror(errno);
    return false;
  }
  ScenarioHeader h;
  h.comments = notes;
  h.name = "recorded session";
  h.quoteName = false;
  h.millisStartSet = millisStartSet;
  h.millisStart = millisStart;
  h.serialOpen = serialOpen;
  std::fputs(writer_.header(h).c_str(), file_);
  std::fflush(file_);
  return true;
}

void SessionRecorder::setStart(uint64_t startMs) {
  startMs_ = scanStartMs_ = previousScanStartMs_ = startMs;
}

void SessionRecorder::scanStarting(uint64_t nowMs) {
  previousScanStartMs_ = scanStartMs_;
  scanStartMs_ = nowMs;
}

void SessionRecorder::serialByte(uint8_t b) {
  if (b != '\r' && b != '\n') {
    line_ += static_cast<char>(b);
    return;
  }
  // Either ends a line for the controller; the empty line between CR and LF is nothing to it.
  if (line_.empty()) return;
  add(scanStartMs_, textKeyLines("send", line_));
  line_.clear();
  flush(false);
}

void SessionRecorder::controllerRestarted() {
  line_.clear();
}

void SessionRecorder::action(const nlohmann::json& j, uint64_t nowMs) {
  add(nowMs, jsonKeyLines(j, KeyOrder::DoFirst));
  flush(false);
}

void SessionRecorder::accepted(int connection, uint16_t controllerPort) {
  if (controllerPort != 80) return;  // the HTTP endpoint; no other port takes commands here
  finish(connection, false);         // a slot used again: the one before it is over
  Request& r = requests_[connection];
  r.acceptedMs = r.stampMs = scanStartMs_;
}

void SessionRecorder::read(int connection, uint8_t byte) {
  auto it = requests_.find(connection);
  if (it == requests_.end()) return;
  it->second.bytes += static_cast<char>(byte);
  // Replayed from the scan before, the request is accepted then and read whole in this scan.
  it->second.stampMs = std::max(previousScanStartMs_, it->second.acceptedMs);
}

void SessionRecorder::stopped(int connection, bool peerClosed) {
  finish(connection, peerClosed);
  flush(false);
}

void SessionRecorder::finish(int connection, bool peerClosed) {
  auto it = requests_.find(connection);
  if (it == requests_.end()) return;
  add(it->second.stampMs, httpEventLines(it->second.bytes, peerClosed));
  requests_.erase(it);
}

void SessionRecorder::add(uint64_t nowMs, std::string lines) {
  if (!file_) return;
  const uint64_t at = nowMs > startMs_ ? nowMs - startMs_ : 0;
  const auto pos = std::upper_bound(pending_.begin(), pending_.end(), at,
                                    [](uint64_t t, const Event& e) { return t < e.atMs; });
  pending_.insert(pos, Event{at, std::move(lines)});
}

// Events are written in time order: none may go out while a request still open could come
// before it.
void SessionRecorder::flush(bool all) {
  if (!file_) return;
  uint64_t hold = UINT64_MAX;
  if (!all) {
    for (const auto& r : requests_) {
      const uint64_t at = r.second.acceptedMs > startMs_ ? r.second.acceptedMs - startMs_ : 0;
      hold = std::min(hold, at);
    }
  }
  size_t n = 0;
  for (; n < pending_.size() && pending_[n].atMs <= hold; ++n) {
    std::fputs(writer_.event(pending_[n].atMs, pending_[n].lines).c_str(), file_);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
  if (n) std::fflush(file_);
}

void SessionRecorder::close(uint64_t endMs) {
  if (!file_) return;
  while (!requests_.empty()) finish(requests_.begin()->first, false);
  flush(true);
  std::fputs(writer_.end(endMs > startMs_ ? endMs - startMs_ : 0).c_str(), file_);
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace twin
