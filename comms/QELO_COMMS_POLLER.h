// Command-line intake: JSON command lines from the USB serial port and from Ethernet (HTTP JSON
// endpoint, or raw TCP lines), a small queue of complete lines, and the reply path back.
#pragma once

#include <Arduino.h>
#include <ArduinoJson.h>
#include <Ethernet.h>
#include <mbed.h>
#include <stddef.h>
#include <stdint.h>

#include "config/QELO_CONFIG.h"

// Longest time from accepting an HTTP connection to answering it.
const uint32_t QELO_HTTP_CLIENT_TIMEOUT_MS = 5000;

class QELO_CommsPoller {
 public:
  enum OutPort : uint8_t { _UART_USB_ = 0, Tcp = 1 };
  enum class EthernetMode : uint8_t { None = 0, RawTcpJson = 1, HttpJson = 2 };

  static const uint16_t MSG_MAX = 256;
  static const uint8_t Q_DEPTH = 16;
  static const uint16_t THREAD_STACK = 6144;
  static const uint16_t HTTP_REQ_MAX = 1400;
  static const uint32_t HTTP_RESP_MAX = 32768;

  struct Message {
    char text[MSG_MAX];
  };

  // Streams serializer output to one port through a small buffer, so the port sees a few
  // runs per reply rather than a call per punctuation mark. flush() ends the reply.
  class _JsonCharPrint : public Print {
   public:
    _JsonCharPrint(QELO_CommsPoller& o, OutPort p) : _o(o), _p(p), _len(0) {}
    size_t write(uint8_t b) override;
    size_t write(const uint8_t* buffer, size_t size) override;
    using Print::write;
    void flush() override;

    QELO_CommsPoller& _o;
    OutPort _p;

   private:
    void send(const uint8_t* data, size_t size);
    static const size_t BUF_SIZE = 64;
    uint8_t _buf[BUF_SIZE];
    size_t _len;
  };

  QELO_CommsPoller();
  ~QELO_CommsPoller();

  // ---- start and stop
  bool beginSerial(HardwareSerial& ser, uint32_t baud);
  // Raw TCP JSON lines on `port`; nothing in this build selects it.
  bool beginEthernet(uint16_t port);
  bool beginEthernetWithConfig(uint16_t port, const byte* mac, IPAddress ip, IPAddress dns,
                               IPAddress gw, IPAddress subnet);
  bool beginHttpJson(uint16_t httpPort);
  bool beginHttpJsonWithConfig(uint16_t httpPort, const byte* mac, IPAddress ip, IPAddress dns,
                               IPAddress gw, IPAddress subnet);
  void stop();

  // ---- intake
  void pollOnce();
  bool getLine(char* out, size_t outLen);
  uint8_t queued() const { return _qCount; }
  void setLineDelimiters(char nl, char cr) {
    _nl = nl;
    _cr = cr;
  }

  // ---- replies
  void sendSerialChar(char c);
  void sendTcpChar(char c);
  void sendSerial(const char* s);
  void sendTcp(const char* s);
  void sendSerialBytes(const uint8_t* data, size_t size);
  void sendTcpBytes(const uint8_t* data, size_t size);
  void streamJson(const JsonDocument& doc, OutPort port, bool addNewline);
  void streamJsonPretty(const JsonDocument& doc, OutPort port, bool addNewline);
  bool isHttpJsonMode() const { return _ethMode == EthernetMode::HttpJson; }
  EthernetMode ethernetMode() const { return _ethMode; }

  // ---- HTTP JSON endpoint
  void handleHttpJson();
  void finishHttpResponseIfNeeded(const char* fallbackJson);
  void resetHttpState();
  bool httpRequestComplete() const;
  bool extractHttpJson(char* out, size_t outLen);
  void startHttpResponse();
  void appendHttpResponseBytes(const uint8_t* data, size_t size);
  bool portTakesOutput(OutPort port) const;
  void sendHttpResponse(const char* body);
  void sendHttpOptions();
  void sendHttpBadRequest(const char* message);
  static int hexNibble(char c);
  static void urlDecodeInPlace(char* s);

  // ---- building blocks
  void createServer(uint16_t port);
  void destroyServer();
  void destroyThread();
  void handleSerial();
  void handleEthernet();
  void handleRawTcp();
  bool pushCharToLine(char c, char* buf, uint16_t& idx, char* outLine);
  bool enqueueLine(const char* line);
  // The same, telling the slot the line went to.
  bool enqueueLine(const char* line, uint8_t* slot);

  // ---- fields
  Message _q[Q_DEPTH];
  volatile uint8_t _qHead;
  volatile uint8_t _qTail;
  volatile uint8_t _qCount;
  rtos::Mutex _qMtx;

  alignas(8) unsigned char _threadStorage[188];
  rtos::Thread* _thread;
  volatile bool _threadRunning;

  HardwareSerial* _ser;
  uint32_t _baud;
  bool _serialEnabled;

  uint16_t _tcpPort;
  bool _ethEnabled;
  EthernetMode _ethMode;
  EthernetClient _client;
  alignas(4) unsigned char _serverStorage[12];
  EthernetServer* _server;

  char _nl;
  char _cr;

  char _serialBuf[MSG_MAX];
  uint16_t _serialIdx;
  char _ethBuf[MSG_MAX];
  uint16_t _ethIdx;

  char _httpReq[HTTP_REQ_MAX];
  uint16_t _httpReqIdx;
  volatile bool _httpResponsePending;
  volatile bool _httpResponseStarted;
  char _httpResponse[HTTP_RESP_MAX];
  uint16_t _httpResponseLen;
  uint32_t _httpClientStartMs;

  bool _started;

  // The pending HTTP reply belongs to one queued line: the slot that line occupies (Q_DEPTH when
  // it has been taken or none is queued), and whether that line is the one being dispatched now.
  // Only its own output is captured, and only its dispatch completes the exchange.
  uint8_t _httpLineSlot;
  bool _httpLineInDispatch;

 private:
  QELO_CommsPoller(const QELO_CommsPoller&);
  QELO_CommsPoller& operator=(const QELO_CommsPoller&);
};

extern QELO_CommsPoller comms;
