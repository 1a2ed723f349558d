/*
 * Runs the simulator as a child process and lets end-to-end tests drive it through its serial
 * line, its /json endpoint and its control port. start() has to return an empty string before
 * anything else is used, since it learns the control port. Questions and waits poll against a
 * wall-clock limit, while runFor() measures the controller's own time, which runs at the chosen
 * speed. The destructor stops the process and fails the test if it did not end with status 0.
 */
#include "support/e2e_twin.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "support/harness.h"
#include "hostnet/loopback_http.h"
#include "support/http_support.h"

namespace e2e {
namespace {

// A steady clock, so a change of the system time cannot shorten or stretch a timeout.
long long wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The control endpoint's answer to one request, parsed (null when there is none).
nlohmann::json controlJson(int port, const std::string& method, const std::string& path,
                           const std::string& body) {
  hostnet::HttpReadOptions options;
  options.timeoutMs = kWallTimeoutMs;
  const hostnet::HttpReply reply = hostnet::httpExchange(port, method, path, body, options);
  // With exceptions off, a malformed body gives a discarded value instead of throwing. Callers
  // test is_object(), which turns down both that and null.
  return reply.ok() ? nlohmann::json::parse(reply.body, nullptr, false) : nlohmann::json();
}

}  // namespace

TwinProcess::TwinProcess() : dir_(qtest::makeTempDir("e2e-machine")) {}

TwinProcess::~TwinProcess() {
  if (!started_) return;
  // A twin that crashed, or that a sanitizer flags at its exit, fails the test.
  p_.signal(SIGTERM);
  const int status = p_.wait(kWallTimeoutMs);
  EXPECT_EQ(status, 0) << "the twin ended badly:\n" << p_.messages();
}

std::string TwinProcess::start(double speed, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--clock",        "virtual", "--speed",  std::to_string(speed),
                                   "--serial",       "stdio",   "--http",   "127.0.0.1:0",
                                   "--control-port", "0",       "--kv-dir", dir_ + "/kv",
                                   "--no-progress"};
  // The same tests run against the controller image on the emulated M7 (ctest label "target").
  if (const char* fw = std::getenv("QELO_E2E_FIRMWARE"))
    args.insert(args.end(), {"--firmware", fw});
  // Added last, after the defaults and the optional firmware image.
  args.insert(args.end(), extra.begin(), extra.end());
  std::string why;
  if (!p_.start(QELO_SIM_PATH, args, &why)) return why;
  // Set before waiting for the start-up to finish, so a process that launched but never became
  // ready is still stopped by the destructor.
  started_ = true;
  if (!p_.waitStarted(kWallTimeoutMs, &why)) return why;
  controlPort_ = p_.ports().control;
  return "";
}

std::string TwinProcess::writeFile(const std::string& name, const std::string& text) const {
  const std::string path = dir_ + "/" + name;
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before its path is returned.
  std::ofstream(path) << text;
  return path;
}

void TwinProcess::send(const std::string& line) {
  p_.send(line);
}

nlohmann::json TwinProcess::ask(const std::string& line) {
  // Marked before sending, so an older JSON line is not taken for the answer and a fast answer is
  // not missed.
  size_t from = serialMark();
  send(line);
  const long long end = wallMs() + kWallTimeoutMs;
  while (wallMs() < end) {
    // The first complete line from here on that is a JSON object: console lines carry a tag.
    const std::string& out = p_.serial();
    size_t eol;
    while ((eol = out.find('\n', from)) != std::string::npos) {
      const std::string text = out.substr(from, eol - from);
      // Moves on only past complete lines; half a line stays in place until the rest arrives.
      from = eol + 1;
      if (!text.empty() && text[0] == '{') return nlohmann::json::parse(text, nullptr, false);
    }
    p_.drain(20);
  }
  // No answer within the limit gives null, so the caller has to check before reading fields.
  return nullptr;
}

nlohmann::json TwinProcess::report(const std::string& selector) {
  return ask(nlohmann::json{{"GET", selector}}.dump());
}

bool TwinProcess::waitForSerial(const std::string& needle, size_t from, int timeoutMs) {
  return p_.waitForSerial(needle, from, timeoutMs);
}

bool TwinProcess::waitForLog(const std::string& needle, size_t from, int timeoutMs) {
  return p_.waitForMessage(needle, from, timeoutMs);
}

std::string TwinProcess::httpJson(const std::string& body) {
  // The endpoint is named again after a restart, which opens it anew: the last one named.
  return qtest::httpRequest(static_cast<uint16_t>(p_.ports().http), "POST", "/json", body,
                            kWallTimeoutMs);
}

nlohmann::json TwinProcess::state() {
  p_.drain();
  return controlJson(controlPort_, "GET", "/state", "");
}

bool TwinProcess::act(const nlohmann::json& action) {
  p_.drain();
  const auto reply = controlJson(controlPort_, "POST", "/action", action.dump());
  // A missing or unreadable answer counts as a refusal, the same as "ok": false.
  return reply.is_object() && reply.value("ok", false);
}

// The state is checked before the clock, so the condition is tried at least once even with a
// timeout of 0. On timeout the last state comes back with "timed_out" set, which callers must look
// for.
nlohmann::json TwinProcess::waitForState(const std::function<bool(const nlohmann::json&)>& pred,
                                         int timeoutMs) {
  const long long end = wallMs() + timeoutMs;
  nlohmann::json s;
  while (true) {
    s = state();
    if (s.is_object() && pred(s)) return s;
    if (wallMs() >= end) break;
    p_.drain(2);
  }
  // Setting a key needs an object, and the last request may have had no usable answer.
  if (!s.is_object()) s = nlohmann::json::object();
  s["timed_out"] = true;
  return s;
}

nlohmann::json TwinProcess::runFor(uint64_t ms) {
  // The target is in controller time; as the state is polled, the controller may be somewhat past
  // it on return.
  const uint64_t until = controllerMs(state()) + ms;
  return waitForState([&](const nlohmann::json& s) { return controllerMs(s) >= until; });
}

uint64_t controllerMs(const nlohmann::json& state) {
  return state.value("controller_ms", uint64_t{0});
}

// Stations count from 1 and at() throws when n is out of range. The result refers into the given
// state, so that state must outlive it; do not pass a temporary and keep the reference.
const nlohmann::json& station(const nlohmann::json& state, int n) {
  return state.at("stations").at(n - 1);
}

const nlohmann::json& printBar(const nlohmann::json& state, int n) {
  return state.at("print_bars").at(n - 1);
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// as the search advances by its length.
int countOf(const std::string& text, const std::string& needle, size_t from) {
  int n = 0;
  for (size_t at = text.find(needle, from); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace e2e
