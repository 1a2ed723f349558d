// Host side of the controller's Ethernet port. The controller's own address cannot be taken on
// this host, so each port the controller listens on is served on a host address and port of
// its own: loopback by default (controller port 80 on 127.0.0.1:8080, any other port P on
// 127.0.0.1:P, or P + 8000 below 1024).
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct HostEndpoint {
  std::string address;  // IPv4 address or host name
  uint16_t port = 0;    // 0: any free port (see boundHostPort)
};

// Serves the controller's listening port `controllerPort` on `endpoint` from the next start of
// a server on that port.
void mapControllerPort(uint16_t controllerPort, const HostEndpoint& endpoint);
HostEndpoint hostEndpointFor(uint16_t controllerPort);
// The host port a listening controller port is bound to now, or 0.
uint16_t boundHostPort(uint16_t controllerPort);

// Whether `endpoint` can be served: opens a trial listener there and closes it again. True with
// the port it got (the free port the system picked, for port 0); false with the system's reason.
bool probeHostEndpoint(const HostEndpoint& endpoint, uint16_t* boundPort, std::string* error);

// "ADDR:PORT" (port 0 to 65535) into an endpoint; false with a message when malformed.
bool parseHostEndpoint(const std::string& text, HostEndpoint* out, std::string* error);

// The address the firmware configured with Ethernet.begin, dotted; empty before that.
std::string controllerAddress();

// Log the port mapping and the controller's address on standard error (off by default).
void setNetworkLog(bool on);

// Sees what the firmware takes from its connections, as it takes it (the twin records sessions
// with it). Called on the firmware's thread; `connection` identifies one accepted connection
// until it is stopped.
class NetworkTap {
 public:
  virtual ~NetworkTap() = default;
  virtual void accepted(int connection, uint16_t controllerPort) = 0;
  virtual void read(int connection, uint8_t byte) = 0;
  // The connection is closed; `peerClosed`: the peer had ended its side first.
  virtual void stopped(int connection, bool peerClosed) = 0;
};
// Null: no tap (the default).
void setNetworkTap(NetworkTap* tap);

// The controller looks for a new connection on every scan, and on the host each look is a system
// call: on a virtual clock run as fast as possible it would cost more than the rest of the scan.
// With an interval, a listener is looked at only when `wallUs` of wall time have passed since the
// last look (0, the default: every time), right after a look that found a connection, and while a
// connection made by this process (expectConnection) has not been taken yet, so that one is taken
// on the very scan it would be taken on without an interval.
void setAcceptInterval(uint32_t wallUs);
void expectConnection();

}  // namespace host
