// Do_JSON on three typical lines (the whole report, one key, a settings write) beside the
// backing JSON library's own parse of the line and write of the same reply.
//
// The settings line ends in the store's write of its record, synced to disk so that it survives
// a power loss. That sync is most of its cost on a disk and says nothing about the dispatcher, so
// the line is also measured with the store on a RAM disk (/dev/shm), and the store's write of the
// same record is measured alone on both. The dispatcher's own share is the line with a store that
// checks each write and drops it (BM_DoJsonStoreDropped).
#include <Wire.h>
#include <benchmark/benchmark.h>
#include <kvstore_global_api.h>
#include <stdlib.h>

#include <ArduinoJson.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/controller.h"
#include "platform/host/clock.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"
#include "protocol/dispatch.h"

namespace {

const char* const kLines[] = {
    "{\"GET\":\"ALL\"}",
    "{\"GET\":\"Pressure1_STATE\"}",
    "{\"Pressure1_SETPOINT\":20}",
};

std::shared_ptr<host::MemorySerial>& port() {
  static auto p = std::make_shared<host::MemorySerial>();
  return p;
}

// A store directory of the benchmark's own under `parent`, removed at exit; empty when it
// cannot be made.
std::string storeDir(const char* parent) {
  std::string tmpl = std::string(parent) + "/qelo-bench-kv-XXXXXX";
  if (!mkdtemp(&tmpl[0])) return std::string();
  static std::vector<std::string> made;
  if (made.empty()) {
    std::atexit([] {
      for (const auto& d : made) std::filesystem::remove_all(d);
    });
  }
  made.push_back(tmpl);
  return tmpl;
}

// The store on the disk (the temporary folder) and on a RAM disk.
const std::string& diskStore() {
  static const std::string dir = storeDir("/tmp");
  return dir;
}
const std::string& ramStore() {
  static const std::string dir =
      std::filesystem::is_directory("/dev/shm") ? storeDir("/dev/shm") : std::string();
  return dir;
}

// A powered-up controller on the virtual clock, once per process.
void powerUp() {
  static bool done = false;
  if (done) return;
  done = true;
  host::setClockMode(host::ClockMode::Virtual);
  host::setSerialBackend(port());
  // Settings go to a store of the benchmark's own, not the working directory's.
  if (!diskStore().empty()) host::setKvDirectory(diskStore());
  Wire.begin();
  Wire.setClock(400000);
  setup();
  for (int i = 0; i < 50; ++i) {
    loop();
    host::advance(10);
  }
  port()->takeOutput();
}

// Kept out of line so that a profiler (valgrind --tool=callgrind --toggle-collect=...) can count
// exactly one iteration's work.
[[gnu::noinline]] void dispatchOnce(const char* line) {
  Do_JSON(line);
  benchmark::DoNotOptimize(port()->takeOutput());
}

[[gnu::noinline]] void libraryOnce(const char* line, const nlohmann::ordered_json& reply) {
  benchmark::DoNotOptimize(nlohmann::ordered_json::parse(line));
  benchmark::DoNotOptimize(reply.dump());
}

[[gnu::noinline]] void standInOnce(const char* line, const JsonDocument& reply) {
  JsonDocument doc;
  benchmark::DoNotOptimize(deserializeJson(doc, line));
  std::string text;
  serializeJson(reply, text);
  benchmark::DoNotOptimize(text);
}

void runDispatcher(benchmark::State& state, const std::string& store) {
  powerUp();
  if (store.empty()) {
    state.SkipWithError("no store folder");
    return;
  }
  host::setKvDirectory(store);
  const char* line = kLines[state.range(0)];
  for (auto _ : state) dispatchOnce(line);
  host::setKvDirectory(diskStore());
}

// The store on the disk: the settings line includes its synced write.
void BM_DoJson(benchmark::State& state) {
  runDispatcher(state, diskStore());
}
BENCHMARK(BM_DoJson)->DenseRange(0, 2)->ArgName("line");

// The settings line with the store on a RAM disk, where the sync costs little.
void BM_DoJsonRamStore(benchmark::State& state) {
  runDispatcher(state, ramStore());
}
BENCHMARK(BM_DoJsonRamStore)->Arg(2)->ArgName("line");

// The settings line's own share: the store checks the write's key and arguments and drops it.
void BM_DoJsonStoreDropped(benchmark::State& state) {
  powerUp();
  host::setKvDiscard(true);
  const char* line = kLines[state.range(0)];
  for (auto _ : state) dispatchOnce(line);
  host::setKvDiscard(false);
}
BENCHMARK(BM_DoJsonStoreDropped)->Arg(2)->ArgName("line");

// The store's write of the settings line's record alone, as the dispatcher makes it.
void runStoreWrite(benchmark::State& state, const std::string& store) {
  powerUp();
  if (store.empty()) {
    state.SkipWithError("no store folder");
    return;
  }
  host::setKvDirectory(store);
  const double value = 20;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv_set("Pressure1_SETPOINT", &value, sizeof value, 0));
  }
  host::setKvDirectory(diskStore());
}
void BM_StoreWrite(benchmark::State& state) {
  runStoreWrite(state, diskStore());
}
BENCHMARK(BM_StoreWrite);
void BM_StoreWriteRamStore(benchmark::State& state) {
  runStoreWrite(state, ramStore());
}
BENCHMARK(BM_StoreWriteRamStore);

// The reply Do_JSON gives for a line, without its line end.
std::string replyOf(const char* line) {
  powerUp();
  Do_JSON(line);
  std::string reply = port()->takeOutput();
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  return reply;
}

// The backing library's share: parse the same line, write the reply Do_JSON gives for it.
void BM_LibraryParseWrite(benchmark::State& state) {
  const char* line = kLines[state.range(0)];
  const nlohmann::ordered_json replyDoc =
      nlohmann::ordered_json::parse(replyOf(line), nullptr, false);
  for (auto _ : state) libraryOnce(line, replyDoc);
}
BENCHMARK(BM_LibraryParseWrite)->DenseRange(0, 2)->ArgName("line");

// The same through the JSON library stand-in the firmware is built against on the host.
void BM_StandInParseWrite(benchmark::State& state) {
  const char* line = kLines[state.range(0)];
  JsonDocument replyDoc;
  deserializeJson(replyDoc, replyOf(line));
  for (auto _ : state) standInOnce(line, replyDoc);
}
BENCHMARK(BM_StandInParseWrite)->DenseRange(0, 2)->ArgName("line");

}  // namespace
