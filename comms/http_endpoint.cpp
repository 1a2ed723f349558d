// HTTP JSON endpoint: one request per connection, its command queued as a line, the reply the
// dispatcher streams for that line sent back as the body.
#include <stdio.h>
#include <string.h>

#include "comms/QELO_COMMS_POLLER.h"

namespace {

// The body goes out in pieces of this size with a watchdog kick after each; the longest captured
// reply, 32767 bytes, takes 256 of them.
const size_t kChunk = 128;
const char kOkBody[] = "{\"OK\":1}";

// A long reply must not starve the watchdog or the rest of the system.
void qeloCommsYieldAndKickWatchdog() {
  mbed::Watchdog::get_instance().kick();
  yield();
}

}  // namespace

bool QELO_CommsPoller::beginHttpJson(uint16_t httpPort) {
  _tcpPort = httpPort;
  _ethMode = EthernetMode::HttpJson;
  createServer(httpPort);
  _ethEnabled = true;
  resetHttpState();
  _started = true;
  return true;
}

bool QELO_CommsPoller::beginHttpJsonWithConfig(uint16_t httpPort, const byte* mac, IPAddress ip,
                                               IPAddress dns, IPAddress gw, IPAddress subnet) {
  Ethernet.begin(const_cast<byte*>(mac), ip, dns, gw, subnet, 60000, 4000);
  return beginHttpJson(httpPort);
}

// Drops the request and its reply but keeps the timer while the client is connected, because
// handleHttpJson also calls this just before queueing a command, and the time limit must go on
// running. A line already queued is not withdrawn: after a timeout it is still dispatched, but its
// output is no longer captured.
void QELO_CommsPoller::resetHttpState() {
  _httpReqIdx = 0;
  _httpReq[0] = '\0';
  _httpResponsePending = false;
  _httpResponseStarted = false;
  _httpResponseLen = 0;
  _httpResponse[0] = '\0';
  _httpLineSlot = Q_DEPTH;
  _httpLineInDispatch = false;
  if (!(_client && _client.connected())) _httpClientStartMs = 0;
}

// Advances the exchange as far as it can without waiting: time limit first, then a pending reply,
// accepting, reading, and acting on a whole request. An incomplete request stays in _httpReq until
// the next poll.
void QELO_CommsPoller::handleHttpJson() {
  const bool peer = _client && _client.connected();

  // The unsigned difference stays right when millis() wraps: a start of 0xFFFFFF00 and a present
  // 0x00000100 give 512 ms.
  if (peer && _httpClientStartMs != 0 &&
      static_cast<uint32_t>(millis() - _httpClientStartMs) > QELO_HTTP_CLIENT_TIMEOUT_MS) {
    // A command that was queued but not answered in time gets an error body; a request that never
    // became complete is closed without a reply.
    if (_httpResponsePending) {
      sendHttpResponse("{\"HTTP_ERROR\":\"response timeout\"}");
    } else {
      _client.stop();
      resetHttpState();
    }
    return;
  }
  // Until the reply is sent, nothing more is read and no other connection is accepted, so there is
  // at most one request in progress.
  if (_httpResponsePending) return;

  if (!peer) {
    EthernetClient next = _server->accept();
    if (next) {
      _client.stop();
      _client = next;
      resetHttpState();
      // 0 means "no timer", yet a connection accepted while the clock reads 0 must time out
      // too: it starts 1 ms early instead.
      const uint32_t now = millis();
      // For a clock at 0 the start wraps to 0xFFFFFFFF, and the unsigned difference above still
      // counts from there: at 4000 ms it reads 4001.
      _httpClientStartMs = now != 0 ? now : now - 1;
    }
    return;
  }

  while (_client.available() > 0) {
    const int b = _client.read();
    if (b < 0) break;
    // One byte is kept for the terminator, so a request may have 1399 bytes; the next one is
    // answered with an error.
    if (_httpReqIdx >= HTTP_REQ_MAX - 1) {
      sendHttpBadRequest("request too large");
      return;
    }
    _httpReq[_httpReqIdx++] = static_cast<char>(b);
    _httpReq[_httpReqIdx] = '\0';
  }
  if (!httpRequestComplete()) return;

  // A browser's CORS preflight carries no command, so it is answered before one is looked for.
  if (strncmp(_httpReq, "OPTIONS ", 8) == 0) {
    sendHttpOptions();
    return;
  }
  char line[MSG_MAX];
  if (!extractHttpJson(line, sizeof line)) {
    sendHttpBadRequest("no JSON command found");
    return;
  }
  if (_qCount >= Q_DEPTH) {
    sendHttpBadRequest("command queue full");
    return;
  }
  // The reset has to come before the slot and the pending flag are set, since it clears both. The
  // command is already copied to line, so emptying _httpReq does no harm.
  resetHttpState();
  uint8_t slot = Q_DEPTH;
  if (!enqueueLine(line, &slot)) {
    sendHttpBadRequest("command queue full");
    return;
  }
  _httpLineSlot = slot;
  _httpResponsePending = true;
}

void QELO_CommsPoller::startHttpResponse() {
  if (_httpResponseStarted) return;
  _httpResponseStarted = true;
  _httpResponseLen = 0;
  _httpResponse[0] = '\0';
}

// Appends to the reply; what does not fit is dropped.
void QELO_CommsPoller::appendHttpResponseBytes(const uint8_t* data, size_t size) {
  // Keeps one byte for the terminator, so the length stops at 32767. _httpResponseLen has 16 bits
  // and would overflow if HTTP_RESP_MAX were raised above 65536.
  const size_t room = HTTP_RESP_MAX - 1 - _httpResponseLen;
  if (size > room) size = room;
  memcpy(_httpResponse + _httpResponseLen, data, size);
  _httpResponseLen = static_cast<uint16_t>(_httpResponseLen + size);
  _httpResponse[_httpResponseLen] = '\0';
}

// Meant to be called after a line's dispatch: it sends the captured output, or the fallback if the
// command wrote nothing, so the client gets an answer either way.
void QELO_CommsPoller::finishHttpResponseIfNeeded(const char* fallbackJson) {
  if (_ethMode != EthernetMode::HttpJson || !_httpResponsePending) return;
  // Only the dispatch of the request's own line completes the exchange.
  if (!_httpLineInDispatch) return;
  _httpLineInDispatch = false;
  if (_httpResponseStarted && _httpResponseLen > 0) {
    _httpResponse[_httpResponseLen] = '\0';
    sendHttpResponse(_httpResponse);
  } else {
    sendHttpResponse(fallbackJson ? fallbackJson : kOkBody);
  }
}

void QELO_CommsPoller::sendHttpResponse(const char* body) {
  if (!(_client && _client.connected())) {
    // With the client gone there is nobody to answer, but the pending flag must still be cleared
    // or no further connection would be accepted.
    resetHttpState();
    return;
  }
  if (!body) body = kOkBody;
  const size_t len = strlen(body);

  char head[320];
  const int headLen = snprintf(head, sizeof head,
                               "HTTP/1.1 200 OK\r\n"
                               "Content-Type: application/json\r\n"
                               "Cache-Control: no-store\r\n"
                               "Access-Control-Allow-Origin: *\r\n"
                               "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                               "Access-Control-Allow-Headers: Content-Type\r\n"
                               "Content-Length: %lu\r\n"
                               "Connection: close\r\n"
                               "\r\n",
                               static_cast<unsigned long>(len));
  if (headLen > 0)
    _client.write(reinterpret_cast<const uint8_t*>(head), static_cast<size_t>(headLen));

  size_t sent = 0;
  while (sent < len && _client.connected()) {
    // A body of 300 bytes goes out as 128, 128 and 44.
    const size_t n = len - sent < kChunk ? len - sent : kChunk;
    _client.write(reinterpret_cast<const uint8_t*>(body + sent), n);
    sent += n;
    qeloCommsYieldAndKickWatchdog();
  }
  _client.stop();
  // body may be _httpResponse itself, which the reset empties, so this has to wait until the last
  // piece is written.
  resetHttpState();
}

void QELO_CommsPoller::sendHttpOptions() {
  if (_client && _client.connected()) {
    static const char kHead[] =
        "HTTP/1.1 204 No Content\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
        "Access-Control-Allow-Headers: Content-Type\r\n"
        "Connection: close\r\n"
        "\r\n";
    // The - 1 leaves out the literal's terminating zero, which is not part of the response.
    _client.write(reinterpret_cast<const uint8_t*>(kHead), sizeof kHead - 1);
    _client.stop();
  }
  resetHttpState();
}

// Closes the connection after answering, so a client has to reconnect to try again. The message is
// put into the JSON unescaped and must therefore contain no quotes or backslashes.
void QELO_CommsPoller::sendHttpBadRequest(const char* message) {
  if (_client && _client.connected()) {
    char body[160];
    snprintf(body, sizeof body, "{\"HTTP_ERROR\":\"%s\"}", message ? message : "bad request");
    const size_t len = strlen(body);
    char head[256];
    const int headLen = snprintf(head, sizeof head,
                                 "HTTP/1.1 400 Bad Request\r\n"
                                 "Content-Type: application/json\r\n"
                                 "Cache-Control: no-store\r\n"
                                 "Access-Control-Allow-Origin: *\r\n"
                                 "Content-Length: %lu\r\n"
                                 "Connection: close\r\n"
                                 "\r\n",
                                 static_cast<unsigned long>(len));
    if (headLen > 0) {
      _client.write(reinterpret_cast<const uint8_t*>(head), static_cast<size_t>(headLen));
    }
    _client.write(reinterpret_cast<const uint8_t*>(body), len);
    _client.stop();
  }
  resetHttpState();
}
