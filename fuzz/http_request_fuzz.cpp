// Fuzzes the HTTP endpoint's decisions on raw request bytes: complete or not, which command,
// which 400.
#include <cstring>

#include "comms/QELO_COMMS_POLLER.h"
#include "rig.h"

namespace {

using Poller = QELO_CommsPoller;

// What the endpoint does with the request received so far (the same steps as its handler,
// without the connection).
enum class Decision { Wait, TooLarge, Options, NoCommand, Command };

Decision decide(Poller& c, char* line) {
  if (!c.httpRequestComplete()) return Decision::Wait;
  if (strncmp(c._httpReq, "OPTIONS ", 8) == 0) return Decision::Options;
  if (!c.extractHttpJson(line, Poller::MSG_MAX)) return Decision::NoCommand;
  // A command always reaches the queue as one bounded object text.
  const size_t n = strnlen(line, Poller::MSG_MAX);
  if (n == 0 || n >= Poller::MSG_MAX || line[0] != '{') abort();
  return Decision::Command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Poller* c = new Poller();
  if (size == 0) return 0;
  // The first byte is the size of the pieces the request arrives in.
  const size_t chunk = 1 + data[0];
  ++data;
  --size;

  c->resetHttpState();
  char line[Poller::MSG_MAX];
  Decision d = Decision::Wait;
  for (size_t at = 0; at < size && d == Decision::Wait; at += chunk) {
    const size_t end = size - at < chunk ? size : at + chunk;
    for (size_t i = at; i < end; ++i) {
      if (c->_httpReqIdx >= Poller::HTTP_REQ_MAX - 1) {
        d = Decision::TooLarge;
        break;
      }
      c->_httpReq[c->_httpReqIdx++] = static_cast<char>(data[i]);
      c->_httpReq[c->_httpReqIdx] = '\0';
    }
    if (d == Decision::Wait) d = decide(*c, line);
  }
  // The decisions are pure: asking again gives the same answer.
  if (d == Decision::Command || d == Decision::NoCommand) {
    char again[Poller::MSG_MAX];
    const bool found = c->extractHttpJson(again, sizeof again);
    if (found != (d == Decision::Command) || (found && strcmp(again, line) != 0)) abort();
  }
  return 0;
}
