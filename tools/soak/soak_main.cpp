// qelo-soak: a long run of the twin on the virtual clock across the millis() wrap-around. Four
// stations run with heat; every controller second one command alternates between the serial
// port and HTTP (every fifth a report). The driver holds the twin's clock on each second (its
// --hold-port), sends that second's command, and lets the clock run on to the next, so
// the twin runs as fast as it can while every command leaves on its own second. Passes when each
// command got its own reply on its own port (the serial port also shows the HTTP replies, in
// order), resident memory stayed flat and the settings store did not grow.
#include <CLI/CLI.hpp>

#include <csignal>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "answer_reader.h"
#include "hostnet/clock_hold_client.h"
#include "reply_ledger.h"
#include "support/twin_process.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;  // SIGINT or SIGTERM: end the run early, with its figures

const long kRssSlackKb =
    1024;                     // allocator noise; a leak of a few bytes per command shows far beyond
const double kWaitS = 120.0;  // only turns a hang into a clear failure
const int kWaitMs = 120000;
const size_t kMaxOwed = 8;  // replies the serial reader may trail behind by

struct Command {
  std::string line;
  bool web;
  std::string reply;  // exact reply, or the start of a report
  bool report;
};

Command command(int64_t k) {
  const bool web = k % 2 == 1;
  if (k % 10 == 5 || k % 10 == 0)
    return {"{\"GET\":\"OP_SETTINGS\"}", web, "{\"Station1_MODE\"", true};
  const std::string key = web ? "StationID2" : "StationID1";
  const std::string tag = (web ? "h" : "s") + std::to_string(k);
  return {"{\"" + key + "\":\"" + tag + "\",\"GET\":\"" + key + "\"}", web,
          "{\"" + key + "\":\"" + tag + "\"}", false};
}

bool sanitized(const std::string& sim) {
  std::ifstream f(sim, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return all.find("__asan_init") != std::string::npos;
}

std::pair<long, long> storeSize(const std::string& dir) {
  long files = 0, bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    ++files;
    bytes += static_cast<long>(e.file_size());
  }
  return {files, bytes};
}

double wallS() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class Soak {
 public:
  Soak(std::string sim, uint64_t durationMs, std::string scanMs)
      : sim_(std::move(sim)), durationMs_(durationMs), scanMs_(std::move(scanMs)) {}
  int run();

 private:
  void fail(const std::string& what) {
    if (failures_++ == 0) std::printf("[soak] FAIL: %s\n", what.c_str());
    std::fflush(stdout);
  }
  // Lets the clock run to `ms` and waits until it stands there.
  bool runUntil(uint64_t ms, uint64_t* now);
  bool checkHttp();
  void loop(uint64_t startMs);

  std::string sim_;
  uint64_t durationMs_;
  std::string scanMs_;
  harness::TwinProcess twin_;
  hostnet::ClockHoldClient clock_;
  soak::ReplyLedger ledger_;
  int failures_ = 0;
  int64_t sent_ = 0, reports_ = 0, web_ = 0;
  uint64_t nowMs_ = 0;
  soak::AnswerReader answers_;
  bool httpOwed_ = false;  // the last HTTP command's answer is not checked yet
  Command httpCommand_;
  int64_t httpK_ = 0;
  long rssStart_ = -1;
  std::pair<long, long> storeStart_{-1, -1};
  std::string kv_;
  int httpPort_ = 0;
  double wall0_ = 0;
};

bool Soak::runUntil(uint64_t ms, uint64_t* now) {
  std::string why;
  if (!clock_.runUntil(ms, now, kWaitMs, &why)) {
    fail(why);
    return false;
  }
  return true;
}

bool Soak::checkHttp() {
  if (!httpOwed_) return true;
  const hostnet::HttpReply a = answers_.take();
  httpOwed_ = false;
  const bool ok =
      a.ok() && a.status == 200 &&
      (httpCommand_.report ? a.body.compare(0, httpCommand_.reply.size(), httpCommand_.reply) == 0
                           : a.body == httpCommand_.reply);
  if (!ok) {
    fail("command " + std::to_string(httpK_) + " over HTTP answered " + std::to_string(a.status) +
         " " + a.body.substr(0, 200) + a.error + ", expected " +
         (httpCommand_.report ? "a report" : httpCommand_.reply));
  }
  return ok;
}

void Soak::loop(uint64_t startMs) {
  const int64_t total = static_cast<int64_t>(durationMs_ / 1000);
  double lastShown = wallS();
  for (int64_t k = 0; k < total && !failures_ && !gInterrupted; ++k) {
    if (!runUntil(startMs + 1000 * static_cast<uint64_t>(k + 1), &nowMs_)) return;
    if (k == 60) {  // after the first controller minute everything is allocated; all answered
      if (!checkHttp()) return;
      if (!ledger_.waitOwed(0, kWaitS)) return fail("no reply on the serial port in minute 1");
      rssStart_ = twin_.rssKb();
      storeStart_ = storeSize(kv_);
    }
    const Command c = command(k);
    // Awaited before it is sent, so the reader never sees a reply ahead of its entry.
    ledger_.await(c.reply, c.report, k);
    if (c.web) {
      if (!checkHttp()) return;  // the controller serves one connection at a time
      std::string why;
      const int fd = soak::sendRequest(httpPort_, "POST", "/json", c.line, &why);
      if (fd < 0) return fail("command " + std::to_string(k) + " over HTTP: " + why);
      answers_.submit(fd, kWaitS);
      httpOwed_ = true;
      httpCommand_ = c;
      httpK_ = k;
      ++web_;
    } else if (!twin_.send(c.line)) {
      return fail("the serial port is closed");
    }
    ++sent_;
    reports_ += c.report;
    const std::string f = ledger_.fault();
    if (!f.empty()) return fail(f);
    if (ledger_.owed() > kMaxOwed && !ledger_.waitOwed(kMaxOwed, kWaitS)) {
      return fail("command " + std::to_string(k - static_cast<int64_t>(kMaxOwed)) +
                  " got no reply on the serial port");
    }
    if (wallS() - lastShown > 60) {
      lastShown = wallS();
      std::printf("[soak] %.3f days of controller time, %" PRId64
                  " commands, RSS %ld kB, wall %.0f s, ratio %.0f\n",
                  (nowMs_ - startMs) / 86400000.0, sent_, twin_.rssKb(), lastShown - wall0_,
                  (nowMs_ - startMs) / 1000.0 / (lastShown - wall0_));
      std::fflush(stdout);
    }
  }
}

int Soak::run() {
  wall0_ = wallS();
  const double wall0 = wall0_;
  // The wrap-around falls in the middle of the run.
  const uint64_t half = durationMs_ / 2;
  const uint32_t millisStart = half < (1ull << 32) ? static_cast<uint32_t>((1ull << 32) - half) : 0;
  // The store sits on a RAM disk when there is one: a setting is written every second, and a
  // disk's sync per write would set the pace (power loss has a test of its own).
  std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/qelo-soak-XXXXXX"
                                                              : "/tmp/qelo-soak-XXXXXX";
  if (!mkdtemp(&dir[0])) {
    std::perror("mkdtemp");
    return 1;
  }
  kv_ = dir;
  std::string why;
  if (!twin_.start(
          sim_,
          {"--serial", "stdio", "--kv-dir", kv_, "--http", "127.0.0.1:0", "--no-progress",
           "--hold-port", "0", "--clock", "virtual", "--speed", "0", "--scan-ms", scanMs_,
           "--millis-start", std::to_string(millisStart)},
          [this](const std::string& line) { ledger_.onLine(line); }, &why)) {
    fail(why);
  } else if (!twin_.waitStarted(kWaitMs, &why)) {
    fail(why);
  } else if (!clock_.connectLoopback(twin_.ports().hold, &why)) {
    fail(why);
  }
  httpPort_ = twin_.ports().http;
  uint64_t startMs = 0;
  if (!failures_ && runUntil(0, &startMs)) {  // holds the clock where it stands
    for (int n = 1; n <= 4; ++n) {
      const std::string s = std::to_string(n);
      ledger_.await("{\"Station" + s + "_MODE\":\"RUN\"}", false, -n);
      twin_.send("{\"Pressure" + s + "_SETPOINT\":20,\"Flow" + s +
                 "_SETPOINT\":50,\"FluidTemperature" + s + "_SETPOINT\":45,\"Station" + s +
                 "_MODE\":\"RUN\",\"GET\":\"Station" + s + "_MODE\"}");
    }
    if (!ledger_.waitOwed(0, kWaitS)) fail("the stations did not start");
    if (!ledger_.fault().empty()) fail("starting the stations: " + ledger_.fault());
    nowMs_ = startMs;
  }
  if (!failures_) loop(startMs);
  // Every reply owed arrives while the clock runs two more seconds; then one last command shows
  // that nothing stray came after them.
  uint64_t endMs = nowMs_;
  long rssEnd = -1;
  std::pair<long, long> storeEnd{-1, -1};
  if (!failures_ && runUntil(nowMs_ + 2000, &endMs) && checkHttp()) {
    if (!ledger_.waitOwed(0, kWaitS)) fail("the last commands got no reply on the serial port");
    rssEnd = twin_.rssKb();
    storeEnd = storeSize(kv_);
    ledger_.await("{\"SystemID\"", true, sent_);
    twin_.send("{\"GET\":\"SystemID\"}");
    uint64_t t;
    if (runUntil(endMs + 1000, &t) && !ledger_.waitOwed(0, kWaitS)) fail("no reply to SystemID");
  }
  if (!ledger_.fault().empty()) fail(ledger_.fault());
  checkHttp();
  // AddressSanitizer holds freed memory in quarantine, so RSS says nothing there; its leak check
  // at the twin's exit stands in (a leak fails the exit status).
  if (rssStart_ >= 0 && rssEnd > rssStart_ + kRssSlackKb && !sanitized(sim_)) {
    fail("resident memory grew from " + std::to_string(rssStart_) + " kB to " +
         std::to_string(rssEnd) + " kB");
  }
  if (storeStart_.first >= 0 && storeEnd != storeStart_) fail("the store grew");
  const bool wrapped = millisStart + (endMs - startMs) >= (1ull << 32);
  if (gInterrupted) fail("interrupted before the end");
  if (millisStart && !wrapped && !failures_) fail("the run ended before millis() wrapped");
  const std::string messages = twin_.recentMessages();
  const int rc = twin_.stop(30000);
  if (rc != 0) fail("the twin ended with " + std::to_string(rc));
  if (failures_) std::printf("[soak] the twin's last messages:\n%s", messages.c_str());
  std::filesystem::remove_all(kv_);
  const double wall = wallS() - wall0;
  std::printf("[soak] %s: %.3f days of controller time (millis() from %" PRIu32
              ", wrapped: %s), %" PRId64 " commands (%" PRId64 " over HTTP, %" PRId64
              " reports), %" PRId64
              " serial replies in order, RSS %ld -> %ld kB, store (%ld, %ld) -> "
              "(%ld, %ld) (files, bytes), wall time %.1f s, ratio %.0f\n",
              failures_ ? "FAIL" : "PASS", (endMs - startMs) / 86400000.0, millisStart,
              wrapped ? "yes" : "no", sent_, web_, reports_, ledger_.matched(), rssStart_, rssEnd,
              storeStart_.first, storeStart_.second, storeEnd.first, storeEnd.second, wall,
              wall > 0 ? (endMs - startMs) / 1000.0 / wall : 0.0);
  return failures_ ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Soak run of the twin: a command every controller second across the millis() wrap"};
  std::string sim, scanMs = "bus";
  double days = 0, hours = 0;
  app.add_option("sim", sim, "the qelo-sim program")->required();
  app.add_option("--days", days, "controller days to run (default 30)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--hours", hours, "controller hours to run, added to --days")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--scan-ms", scanMs, "the twin's --scan-ms (default bus)");
  CLI11_PARSE(app, argc, argv);
  struct sigaction sa {};
  sa.sa_handler = [](int) { gInterrupted = 1; };
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  uint64_t ms = static_cast<uint64_t>((days * 24 + hours) * 3600 * 1000);
  if (!ms) ms = 30ull * 24 * 3600 * 1000;
  if (ms < 120000) {
    std::fprintf(stderr, "qelo-soak: run at least two minutes of controller time\n");
    return 2;
  }
  return Soak(sim, ms, scanMs).run();
}
