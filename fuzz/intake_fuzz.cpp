// Fuzzes the intake's line framing: bytes from the serial port and from a raw TCP client.
#include <cstring>
#include <memory>

#include "comms/QELO_COMMS_POLLER.h"
#include "rig.h"

namespace {

using Poller = QELO_CommsPoller;

// A queued line always ends within its slot. (It may read as empty: a line of NUL bytes is
// framed like any other and the dispatcher refuses it.)
void checkLine(const char* line) {
  if (strnlen(line, Poller::MSG_MAX) >= Poller::MSG_MAX) abort();
}

void drain(Poller& c) {
  char line[Poller::MSG_MAX];
  while (c.getLine(line, sizeof line)) checkLine(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrig::prepareHost();
  static Poller* c = [] {
    auto* p = new Poller();
    p->beginSerial(Serial, 115200);
    return p;
  }();
  if (size == 0) return 0;
  // The first byte shapes the delivery: chunk size, and whether the host reads the queue after
  // every poll or lets it fill (then the port must hold back the rest).
  const size_t chunk = 1 + (data[0] & 0x3f);
  const bool lazyReader = data[0] & 0x40;
  ++data;
  --size;

  // Serial port: bytes arrive in chunks, one poll per chunk.
  c->_serialIdx = 0;
  for (size_t at = 0; at < size; at += chunk) {
    fuzzrig::injectSerial(data + at, size - at < chunk ? size - at : chunk);
    c->pollOnce();
    if (c->queued() > Poller::Q_DEPTH) abort();
    if (!lazyReader) drain(*c);
  }
  // Whatever the queue held back is still in the port and arrives once the queue is read.
  for (int i = 0; i < 64 && Serial.available() > 0; ++i) {
    drain(*c);
    c->pollOnce();
  }
  if (Serial.available() > 0) abort();
  drain(*c);

  // Raw TCP client: the same framing on the Ethernet line buffer, byte by byte as read from
  // the connection.
  c->_ethIdx = 0;
  char line[Poller::MSG_MAX];
  for (size_t i = 0; i < size; ++i) {
    if (c->pushCharToLine(static_cast<char>(data[i]), c->_ethBuf, c->_ethIdx, line)) {
      checkLine(line);
      c->enqueueLine(line);
      if (c->_qCount >= Poller::Q_DEPTH) drain(*c);
    }
    if (c->_ethIdx >= Poller::MSG_MAX) abort();
  }
  drain(*c);
  fuzzrig::takeSerial();
  return 0;
}
