/*
 * Runs a simulator as a child process and turns the text it prints into port numbers, a start-up
 * verdict and failure reports. Either start() overload first records through expect() what the
 * options should bring, and waitStarted() compares that with what has been read. In polled reading
 * the caller's own calls drain the pipes and search the text gathered in p_. In threaded reading
 * the callbacks handed to p_ fill presence_, ports_ and recent_ under mutex_ and signal changed_.
 * threaded_ selects between the two paths.
 */
#include "support/twin_process.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace harness {
namespace {

// Each label runs up to the colon, so the port digits follow it directly; the address alone would
// not tell the three kinds apart.
const char kHttpLabel[] = "is served on 127.0.0.1:";
const char kControlLabel[] = "control endpoint on http://127.0.0.1:";
const char kHoldLabel[] = "clock hold on 127.0.0.1:";
// The controller's presence lines close its start-up.
const char kPresence[] = "Digital 1 = ";
const size_t kRecentLines = 40;

// Deadlines use the steady clock, which a change of the wall clock does not move.
long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The port after `label` in `line`, or 0.
int portAfter(const std::string& line, const char* label) {
  const size_t at = line.rfind(label);
  if (at == std::string::npos) return 0;
  const char* digits = line.c_str() + at + std::char_traits<char>::length(label);
  char* end = nullptr;
  const long port = std::strtol(digits, &end, 10);
  // "...:8080 ready" gives 8080; a bare label, "...:0" and "...:70000" give 0.
  return end != digits && port > 0 && port < 65536 ? static_cast<int>(port) : 0;
}

bool option(const std::string& arg, const std::string& name) {
  // Comparing the "=" as well keeps longer names out: "--hold-port=9000" matches "--hold-port",
  // "--hold-portable" does not.
  return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

}  // namespace

void notePorts(const std::string& line, TwinPorts* ports) {
  // A line without the label yields 0 and leaves the port noted earlier in place.
  if (int p = portAfter(line, kHttpLabel)) ports->http = p;
  if (int p = portAfter(line, kControlLabel)) ports->control = p;
  if (int p = portAfter(line, kHoldLabel)) ports->hold = p;
}

TwinPorts twinPorts(const std::string& messages) {
  TwinPorts ports;
  size_t from = 0;
  // Text after the last line end is left out: a read that stops at "...:80" of "...:8080" must not
  // pass for port 80.
  for (size_t nl; (nl = messages.find('\n', from)) != std::string::npos; from = nl + 1) {
    notePorts(messages.substr(from, nl - from), &ports);
  }
  return ports;
}

void TwinProcess::expect(const std::vector<std::string>& args) {
  wanted_ = TwinPorts{1, 0, 0};  // the controller's port is always served
  presenceWanted_ = true;        // the serial port is on the standard streams unless moved
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (option(a, "--control-port")) wanted_.control = 1;
    if (option(a, "--hold-port")) wanted_.hold = 1;
    // Either spelling replaces the earlier answer, so the last --serial decides.
    if (a == "--serial" && i + 1 < args.size()) presenceWanted_ = args[i + 1] == "stdio";
    if (a.compare(0, 9, "--serial=") == 0) presenceWanted_ = a == "--serial=stdio";
  }
}

bool TwinProcess::start(const std::string& sim, const std::vector<std::string>& args,
                        std::string* error) {
  std::vector<std::string> argv{sim};
  argv.insert(argv.end(), args.begin(), args.end());
  expect(args);
  threaded_ = false;
  return p_.start(argv, error);
}

bool TwinProcess::start(const std::string& sim, const std::vector<std::string>& args,
                        LineFn onSerial, std::string* error) {
  std::vector<std::string> argv{sim};
  argv.insert(argv.end(), args.begin(), args.end());
  expect(args);
  threaded_ = true;
  auto serial = [this, fn = std::move(onSerial)](const std::string& line) {
    // sizeof counts the closing NUL, hence the - 1: 12 characters are compared.
    if (line.compare(0, sizeof kPresence - 1, kPresence) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!presence_) {
        presence_ = true;
        changed_.notify_all();
      }
    }
    // mutex_ is released by now, so the callback may call ports() or recentMessages(), which lock
    // it themselves.
    if (fn) fn(line);
  };
  return p_.start(
      argv, serial, [this](const std::string& line) { onMessage(line); }, error);
}

void TwinProcess::onMessage(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  notePorts(line, &ports_);
  recent_.push_back(line);
  if (recent_.size() > kRecentLines) recent_.pop_front();
  changed_.notify_all();
}

TwinPorts TwinProcess::ports() {
  if (threaded_) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_;
  }
  p_.drain();
  return twinPorts(p_.err());
}

bool TwinProcess::waitStarted(int timeoutMs, std::string* error) {
  const long long end = nowMs() + timeoutMs;
  auto complete = [this](const TwinPorts& p) {
    return (!wanted_.http || p.http) && (!wanted_.control || p.control) &&
           (!wanted_.hold || p.hold);
  };
  for (;;) {
    bool done;
    if (threaded_) {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto up = [&] { return (presence_ || !presenceWanted_) && complete(ports_); };
      // The 20 ms slices let the loop notice an ended child or the deadline even when no line
      // arrives to signal changed_.
      changed_.wait_for(lock, std::chrono::milliseconds(20), up);
      done = up();
    } else {
      p_.drain(20);
      done = (!presenceWanted_ || p_.out().find(kPresence) != std::string::npos) &&
             complete(twinPorts(p_.err()));
    }
    // Tested before ended(), so a twin that completes start-up and then exits still counts as
    // started.
    if (done) return true;
    if (p_.ended()) {
      *error = "the twin ended during start-up (exit status " + std::to_string(p_.wait(0)) +
               "):\n" + recentMessages();
      return false;
    }
    if (nowMs() >= end) {
      *error = "the twin did not finish start-up within " + std::to_string(timeoutMs) + " ms:\n" +
               recentMessages();
      return false;
    }
  }
}

bool TwinProcess::send(const std::string& line) {
  return p_.write(line + "\n");
}

bool TwinProcess::waitForSerial(const std::string& needle, size_t from, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  while (p_.out().find(needle, from) == std::string::npos) {
    if (nowMs() >= end) return false;
    p_.drain(20);
  }
  return true;
}

bool TwinProcess::waitForMessage(const std::string& needle, size_t from, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  while (p_.err().find(needle, from) == std::string::npos) {
    if (nowMs() >= end) return false;
    p_.drain(20);
  }
  return true;
}

std::string TwinProcess::recentMessages() {
  std::string all;
  if (threaded_) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : recent_) all += "  " + l + "\n";
    return all;
  }
  p_.drain();
  // The last lines of everything read.
  const std::string& err = p_.err();
  size_t at = err.size();
  // Steps back one line end per pass. The extra pass (<=) takes the line end that closes the text,
  // so 40 whole lines remain; an unfinished last line comes on top of them.
  for (size_t n = 0; n <= kRecentLines && at > 0; ++n) {
    const size_t nl = err.rfind('\n', at - 1);
    if (nl == std::string::npos) {
      at = 0;
      break;
    }
    at = nl;
  }
  size_t from = at == 0 ? 0 : at + 1;
  for (size_t nl; from < err.size(); from = nl + 1) {
    nl = err.find('\n', from);
    // An unfinished last line runs to the end of the text; from then passes err.size() and the
    // loop stops.
    if (nl == std::string::npos) nl = err.size();
    all += "  " + err.substr(from, nl - from) + "\n";
  }
  return all;
}

long TwinProcess::rssKb() const {
  if (p_.pid() <= 0) return -1;
  std::ifstream f("/proc/" + std::to_string(p_.pid()) + "/status");
  std::string key;
  // Reads word by word; the number follows its key. A file that cannot be opened, or one without
  // the key, ends in -1.
  while (f >> key) {
    if (key == "VmRSS:") {
      long kb = -1;
      f >> kb;
      return kb;
    }
  }
  return -1;
}

int TwinProcess::stop(int timeoutMs) {
  return p_.stop(timeoutMs);
}

}  // namespace harness
