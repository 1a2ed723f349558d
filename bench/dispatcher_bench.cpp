// Do_JSON on three typical lines (the whole report, one key, a settings write) beside the
// backing JSON library's own parse of the line and write of the same reply.
#include <Wire.h>
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/controller.h"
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

// A powered-up controller on the virtual clock, once per process.
void powerUp() {
  static bool done = false;
  if (done) return;
  done = true;
  host::setClockMode(host::ClockMode::Virtual);
  host::setSerialBackend(port());
  // Settings go to a store of the benchmark's own, not the working directory's.
  static char dir[] = "/tmp/qelo-bench-kv-XXXXXX";
  if (mkdtemp(dir)) {
    host::setKvDirectory(dir);
    std::atexit([] { std::filesystem::remove_all(dir); });
  }
  Wire.begin();
  Wire.setClock(400000);
  setup();
  for (int i = 0; i < 50; ++i) {
    loop();
    host::advance(10);
  }
  port()->takeOutput();
}

void BM_DoJson(benchmark::State& state) {
  powerUp();
  const char* line = kLines[state.range(0)];
  for (auto _ : state) {
    Do_JSON(line);
    benchmark::DoNotOptimize(port()->takeOutput());
  }
}
BENCHMARK(BM_DoJson)->DenseRange(0, 2)->ArgName("line");

// The library's share: parse the same line, write the reply Do_JSON gives for it.
void BM_LibraryParseWrite(benchmark::State& state) {
  powerUp();
  const char* line = kLines[state.range(0)];
  Do_JSON(line);
  std::string reply = port()->takeOutput();
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  const nlohmann::ordered_json replyDoc = nlohmann::ordered_json::parse(reply, nullptr, false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(nlohmann::ordered_json::parse(line));
    benchmark::DoNotOptimize(replyDoc.dump());
  }
}
BENCHMARK(BM_LibraryParseWrite)->DenseRange(0, 2)->ArgName("line");

}  // namespace
