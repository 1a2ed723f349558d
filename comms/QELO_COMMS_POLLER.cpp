/*
 * Gathers command characters from the serial port and one Ethernet client into lines, holds
 * complete lines in a ring of Q_DEPTH slots, and writes replies back to the port they are meant
 * for. pollOnce feeds bytes through pushCharToLine into enqueueLine, and the dispatching code
 * takes lines out with getLine. That call also settles whether output for Tcp counts as the reply
 * to the pending HTTP request, so in HTTP mode a line's replies must be written before the next
 * getLine. A port that has not been set up by its begin call is skipped for both intake and
 * output.
 */
#include "comms/QELO_COMMS_POLLER.h"
#include "comms/bounded_copy.h"

#include <new>
#include <string.h>

// A static const member initialised in its class still needs one definition outside it as soon as
// something takes its address or binds a reference to it.
const uint16_t QELO_CommsPoller::MSG_MAX;
const uint8_t QELO_CommsPoller::Q_DEPTH;
const uint16_t QELO_CommsPoller::THREAD_STACK;
const uint16_t QELO_CommsPoller::HTTP_REQ_MAX;
const uint32_t QELO_CommsPoller::HTTP_RESP_MAX;

// Both objects are built by placement new in raw byte arrays of these sizes. If a library's type
// grows, the build stops here instead of the constructor writing past its array; the array lengths
// in the header must change together with these numbers.
static_assert(sizeof(rtos::Thread) <= 188, "thread object must fit its storage");
static_assert(sizeof(EthernetServer) <= 12, "server object must fit its storage");

// Static storage keeps the 4 KB of queue text (16 slots of 256) and the 32 KB reply buffer off
// every stack.
QELO_CommsPoller comms;

QELO_CommsPoller::QELO_CommsPoller()
    : _qHead(0),
      _qTail(0),
      _qCount(0),
      _thread(nullptr),
      _threadRunning(false),
      _ser(nullptr),
      _baud(115200),
      _serialEnabled(false),
      _tcpPort(0),
      _ethEnabled(false),
      _ethMode(EthernetMode::None),
      _server(nullptr),
      _nl('\n'),
      _cr('\r'),
      _serialIdx(0),
      _ethIdx(0),
      _httpReqIdx(0),
      _httpResponsePending(false),
      _httpResponseStarted(false),
      _httpResponseLen(0),
      _httpClientStartMs(0),
      _started(false),
      _httpLineSlot(Q_DEPTH),
      _httpLineInDispatch(false) {
  for (uint8_t i = 0; i < Q_DEPTH; ++i) _q[i].text[0] = '\0';
  _serialBuf[0] = '\0';
  _ethBuf[0] = '\0';
  _httpReq[0] = '\0';
  _httpResponse[0] = '\0';
  // The background poller is built but never started: the scan cycle polls on its own thread.
  _thread = new (_threadStorage) rtos::Thread(osPriorityNormal, THREAD_STACK, nullptr, nullptr);
}

// The order matters: the client is closed and a running thread terminated before the objects they
// depend on are destroyed.
QELO_CommsPoller::~QELO_CommsPoller() {
  stop();
  destroyServer();
  destroyThread();
}

bool QELO_CommsPoller::beginSerial(HardwareSerial& ser, uint32_t baud) {
  _ser = &ser;
  _baud = baud;
  ser.begin(baud);
  _serialEnabled = true;
  return true;
}

// Expects the network to be configured already; beginEthernetWithConfig does that first and then
// comes here.
bool QELO_CommsPoller::beginEthernet(uint16_t port) {
  _tcpPort = port;
  _ethMode = EthernetMode::RawTcpJson;
  createServer(port);
  _ethEnabled = true;
  _started = true;
  return true;
}

bool QELO_CommsPoller::beginEthernetWithConfig(uint16_t port, const byte* mac, IPAddress ip,
                                               IPAddress dns, IPAddress gw, IPAddress subnet) {
  Ethernet.begin(const_cast<byte*>(mac), ip, dns, gw, subnet, 60000, 4000);
  return beginEthernet(port);
}

// Leaves the server, the queued lines and the enable flags as they are, so a later pollOnce can
// still accept a connection.
void QELO_CommsPoller::stop() {
  if (_threadRunning) {
    _threadRunning = false;
    if (_thread) _thread->terminate();
  }
  if (_client) _client.stop();
}

// There is storage for one server only, so a repeated begin call has to destroy the previous
// object before building the next in its place.
void QELO_CommsPoller::createServer(uint16_t port) {
  destroyServer();
  _server = new (_serverStorage) EthernetServer(port);
  _server->begin();
}

void QELO_CommsPoller::destroyServer() {
  if (_server) {
    // The object lives in a member array, so its destructor is called by hand; delete would try to
    // free memory that never came from the heap.
    _server->~EthernetServer();
    _server = nullptr;
  }
}

void QELO_CommsPoller::destroyThread() {
  if (_thread) {
    _thread->~Thread();
    _thread = nullptr;
  }
}

// ---------------------------------------------------------------- intake

void QELO_CommsPoller::pollOnce() {
  handleSerial();
  if (!_threadRunning) handleEthernet();
}

// Adds one character to the partial line and returns true when that completes it, with the text
// copied to outLine, which must hold MSG_MAX bytes. Each source passes its own buf and idx, so
// serial and TCP input cannot mix.
bool QELO_CommsPoller::pushCharToLine(char c, char* buf, uint16_t& idx, char* outLine) {
  bool finish = (c == _cr || c == _nl);
  if (!finish) {
    // Index 255 is reserved for the terminator, so a line holds at most 255 characters. One more
    // discards the partial line and that character, and collecting starts again with the next.
    if (idx >= MSG_MAX - 1) {
      idx = 0;
      return false;
    }
    buf[idx++] = c;
    buf[idx] = '\0';

    // A line also ends with the brace that closes its outermost object; braces inside strings
    // do not count.
    int depth = 0;
    bool inString = false;
    bool escape = false;
    bool opened = false;
    // Scanning from index 0 each time rebuilds depth and string state from buf alone, so nothing
    // but idx has to survive between calls.
    for (uint16_t i = 0; i < idx; ++i) {
      const char ch = buf[i];
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and a brace behind it is still ignored.
      if (escape) {
        escape = false;
        continue;
      }
      if (inString) {
        if (ch == '\\') {
          escape = true;
        } else if (ch == '"') {
          inString = false;
        }
        continue;
      }
      if (ch == '"') {
        inString = true;
      } else if (ch == '{') {
        ++depth;
        opened = true;
      } else if (ch == '}') {
        --depth;
      }
    }
    // Without opened, plain text would finish at its first character, because its depth is 0 as
    // well. Text with no brace ends only at a delimiter.
    finish = opened && depth == 0 && !inString;
    if (!finish) return false;
  }

  // After a line that its brace completed, a following CR and LF both arrive with idx 0 and yield
  // no empty lines.
  if (idx == 0) return false;
  buf[idx] = '\0';
  copyBounded(outLine, buf, MSG_MAX);
  idx = 0;
  return true;
}

bool QELO_CommsPoller::enqueueLine(const char* line) {
  uint8_t slot;
  return enqueueLine(line, &slot);
}

// On a full queue it returns false and leaves *slot untouched. Otherwise *slot identifies the line
// until getLine takes it; a null line is queued as empty text.
bool QELO_CommsPoller::enqueueLine(const char* line, uint8_t* slot) {
  _qMtx.lock();
  if (_qCount >= Q_DEPTH) {
    _qMtx.unlock();
    return false;
  }
  *slot = _qTail;
  copyBounded(_q[_qTail].text, line ? line : "", MSG_MAX);
  _qTail = static_cast<uint8_t>((_qTail + 1) % Q_DEPTH);
  _qCount = static_cast<uint8_t>(_qCount + 1);
  _qMtx.unlock();
  return true;
}

// Finding the queue empty also ends the previous line's dispatch, so Tcp output sent after that is
// no longer captured for an HTTP reply.
bool QELO_CommsPoller::getLine(char* out, size_t outLen) {
  if (!out || outLen == 0) return false;
  _qMtx.lock();
  if (_qCount == 0) {
    _qMtx.unlock();
    out[0] = '\0';
    _httpLineInDispatch = false;
    return false;
  }
  const uint8_t slot = _qHead;
  copyBounded(out, _q[slot].text, outLen);
  _qHead = static_cast<uint8_t>((_qHead + 1) % Q_DEPTH);
  _qCount = static_cast<uint8_t>(_qCount - 1);
  _qMtx.unlock();

  _httpLineInDispatch = (slot == _httpLineSlot);
  // Slots are reused, so the mark is removed once its line is taken. If the request sat in slot 3,
  // the line stored there 16 lines later would otherwise pass for it.
  if (_httpLineInDispatch) _httpLineSlot = Q_DEPTH;
  return true;
}

void QELO_CommsPoller::handleSerial() {
  if (!_serialEnabled || !_ser) return;
  char line[MSG_MAX];
  // While the queue is full the bytes stay in the port, so no complete line is ever lost.
  while (_qCount < Q_DEPTH && _ser->available() > 0) {
    const int b = _ser->read();
    if (b < 0) break;
    // The loop condition has just seen a free slot, so the result of enqueueLine is not checked.
    if (pushCharToLine(static_cast<char>(b), _serialBuf, _serialIdx, line)) enqueueLine(line);
  }
}

void QELO_CommsPoller::handleEthernet() {
  if (!_ethEnabled || !_server) return;
  switch (_ethMode) {
    case EthernetMode::HttpJson:
      handleHttpJson();
      break;
    case EthernetMode::RawTcpJson:
      handleRawTcp();
      break;
    case EthernetMode::None:
      break;
  }
}

void QELO_CommsPoller::handleRawTcp() {
  if (_client && _client.connected()) {
    char line[MSG_MAX];
    // As on the serial port: a full queue leaves the bytes with the peer.
    while (_qCount < Q_DEPTH && _client.available() > 0) {
      const int b = _client.read();
      if (b < 0) break;
      if (pushCharToLine(static_cast<char>(b), _ethBuf, _ethIdx, line)) enqueueLine(line);
    }
    return;
  }
  // A new connection is accepted only once the current one is gone, so one client is served at a
  // time; its bytes are read from the next poll on.
  EthernetClient next = _server->accept();
  if (next) {
    _client.stop();
    _client = next;
  }
}

// ---------------------------------------------------------------- replies

size_t QELO_CommsPoller::_JsonCharPrint::write(uint8_t b) {
  if (_len == BUF_SIZE) flush();
  _buf[_len++] = b;
  return 1;
}

size_t QELO_CommsPoller::_JsonCharPrint::write(const uint8_t* buffer, size_t size) {
  if (!buffer) return 0;
  // _len never exceeds BUF_SIZE, so this subtraction cannot wrap. With 10 bytes held, a run of 60
  // exceeds the 54 free, so the 10 are sent and the 60 buffered; a run of 64 or more bypasses the
  // buffer.
  if (size > BUF_SIZE - _len) {
    flush();
    // A run longer than the buffer goes straight out, after what was buffered.
    if (size >= BUF_SIZE) {
      send(buffer, size);
      return size;
    }
  }
  memcpy(_buf + _len, buffer, size);
  _len += size;
  return size;
}

void QELO_CommsPoller::_JsonCharPrint::flush() {
  if (_len) send(_buf, _len);
  _len = 0;
}

void QELO_CommsPoller::_JsonCharPrint::send(const uint8_t* data, size_t size) {
  if (_p == Tcp) {
    _o.sendTcpBytes(data, size);
  } else {
    _o.sendSerialBytes(data, size);
  }
}

void QELO_CommsPoller::sendSerialChar(char c) {
  const uint8_t b = static_cast<uint8_t>(c);
  sendSerialBytes(&b, 1);
}

void QELO_CommsPoller::sendTcpChar(char c) {
  const uint8_t b = static_cast<uint8_t>(c);
  sendTcpBytes(&b, 1);
}

void QELO_CommsPoller::sendSerial(const char* s) {
  if (s) sendSerialBytes(reinterpret_cast<const uint8_t*>(s), strlen(s));
}

void QELO_CommsPoller::sendTcp(const char* s) {
  if (s) sendTcpBytes(reinterpret_cast<const uint8_t*>(s), strlen(s));
}

void QELO_CommsPoller::sendSerialBytes(const uint8_t* data, size_t size) {
  if (data && size && _serialEnabled && _ser) _ser->write(data, size);
}

void QELO_CommsPoller::sendTcpBytes(const uint8_t* data, size_t size) {
  if (!data || !size || !_ethEnabled) return;
  if (_ethMode == EthernetMode::HttpJson) {
    // Only the output of the pending request's own line becomes its reply; nothing else is
    // ever written into an HTTP connection.
    if (_httpResponsePending && _httpLineInDispatch) {
      // A reply arrives in several runs; only the first one clears the buffer, and the rest are
      // appended.
      startHttpResponse();
      appendHttpResponseBytes(data, size);
    }
    return;
  }
  if (_client && _client.connected()) _client.write(data, size);
}

// False when every byte written to the port would be dropped, so a reply need not be written.
bool QELO_CommsPoller::portTakesOutput(OutPort port) const {
  if (port != Tcp) return _serialEnabled && _ser;
  if (!_ethEnabled) return false;
  // Must stay the same condition as in sendTcpBytes, or wanted replies would be skipped here.
  if (_ethMode == EthernetMode::HttpJson) return _httpResponsePending && _httpLineInDispatch;
  return true;
}

void QELO_CommsPoller::streamJson(const JsonDocument& doc, OutPort port, bool addNewline) {
  if (!portTakesOutput(port)) return;
  _JsonCharPrint out(*this, port);
  serializeJson(doc, out);
  if (addNewline) out.write(static_cast<uint8_t>('\n'));
  // _JsonCharPrint does not flush when destroyed, so without this call the last bytes of the
  // reply, up to 64, would be lost.
  out.flush();
}

void QELO_CommsPoller::streamJsonPretty(const JsonDocument& doc, OutPort port, bool addNewline) {
  if (!portTakesOutput(port)) return;
  _JsonCharPrint out(*this, port);
  serializeJsonPretty(doc, out);
  if (addNewline) out.write(static_cast<uint8_t>('\n'));
  out.flush();
}
