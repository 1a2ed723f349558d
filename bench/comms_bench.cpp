// Command intake cost on the host: framing a longest line (every character rescans the partial
// line) and deriving the command of an HTTP GET with an encoded query.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "comms/QELO_COMMS_POLLER.h"

namespace {

void BM_FrameLongestLine(benchmark::State& state) {
  auto poller = std::make_unique<QELO_CommsPoller>();
  const std::string line = "{\"SystemID\":\"" + std::string(239, 'x') + "\"}";  // 255 chars
  char out[QELO_CommsPoller::MSG_MAX];
  uint16_t idx = 0;
  for (auto _ : state) {
    for (char c : line) {
      benchmark::DoNotOptimize(poller->pushCharToLine(c, poller->_serialBuf, idx, out));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_FrameLongestLine);

void BM_ExtractEncodedGetQuery(benchmark::State& state) {
  auto poller = std::make_unique<QELO_CommsPoller>();
  const char req[] =
      "GET /json?cmd=%7B%22Pressure1_SETPOINT%22%3A2.5%2C%22GET%22%3A%22OP_SETTINGS%22%7D "
      "HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: curl\r\nAccept: */*\r\n\r\n";
  std::memcpy(poller->_httpReq, req, sizeof req);
  poller->_httpReqIdx = sizeof req - 1;
  char out[QELO_CommsPoller::MSG_MAX];
  for (auto _ : state) {
    benchmark::DoNotOptimize(poller->httpRequestComplete());
    benchmark::DoNotOptimize(poller->extractHttpJson(out, sizeof out));
  }
}
BENCHMARK(BM_ExtractEncodedGetQuery);

}  // namespace
