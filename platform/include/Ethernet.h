// Arduino network API on the controller's Ethernet port (host stand-in on real sockets).
// The controller's listening ports are served on host addresses chosen by the host
// (see platform/host/network.h); everything here is non-blocking except writes, which wait
// until the peer has taken the bytes or is gone.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Arduino.h"
#include "mbed.h"

class EthernetClient : public Stream {
 public:
  EthernetClient() : id_(-1) {}
  EthernetClient(const EthernetClient& other);
  EthernetClient& operator=(const EthernetClient& other);
  ~EthernetClient();

  // Holds a connection (open, or closed by the peer with data still unread).
  explicit operator bool();
  // Open, or closed by the peer with data still unread.
  uint8_t connected();
  int available() override;
  int read() override;
  int read(uint8_t* buffer, size_t size);
  int peek() override;
  size_t write(uint8_t b) override;
  size_t write(const uint8_t* buffer, size_t size) override;
  using Print::write;
  void flush() override {}
  // Closes the connection; every copy of this client then holds none.
  void stop();

  // Host side: wraps a table entry of the stand-in (takes one reference).
  explicit EthernetClient(int id) : id_(id) {}

 private:
  int id_;
};

class EthernetServer {
 public:
  EthernetServer(uint16_t port) : port_(port), id_(-1) {}
  ~EthernetServer();
  void begin();
  // A waiting connection, accepted now; a client holding nothing when none waits. *status, when
  // given, is 1 when a connection was accepted, else 0.
  EthernetClient accept(uint8_t* status = nullptr);
  // The same as accept(), as in the controller's library, which deprecates it.
  EthernetClient available(uint8_t* status = nullptr) __attribute__((deprecated("Use accept().")));

 private:
  EthernetServer(const EthernetServer&);
  EthernetServer& operator=(const EthernetServer&);
  uint16_t port_;
  int id_;
};

class EthernetClass {
 public:
  // Static configuration; the time-outs are those of the platform's network stack (ms).
  int begin(uint8_t* mac, IPAddress ip, IPAddress dns, IPAddress gateway, IPAddress subnet,
            unsigned long timeout = 60000, unsigned long responseTimeout = 4000);
  IPAddress localIP();
  IPAddress subnetMask();
  IPAddress gatewayIP();
  IPAddress dnsServerIP();
};

extern EthernetClass Ethernet;
