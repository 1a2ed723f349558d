// Shared state of the Ethernet stand-in: connections, listeners and connections being closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/host/network.h"

namespace host {
namespace net {

struct Connection {
  int fd = -1;              // -1 once stopped
  int refs = 0;             // EthernetClient objects holding it
  int listener = -1;        // listener it was accepted from
  bool peerClosed = false;  // end of stream read, or the connection failed
  std::deque<uint8_t> rx;   // received, not yet read by the firmware
};

struct Listener {
  int fd = -1;
  uint16_t controllerPort = 0;
  uint16_t hostPort = 0;
  int openClients = 0;  // accepted connections not yet stopped
};

// Never destroyed: clients in static objects of the firmware may outlive any static here.
std::deque<Connection>& connections();
std::deque<Listener>& listeners();

int newConnection(int fd, int listener);
void retain(int id);
void release(int id);
Connection* connection(int id);
// Reads what the peer sent, without blocking, into the connection's buffer.
void fill(Connection& c);
// Sends everything unless the peer is gone or stops taking bytes for seconds; returns what
// was sent.
size_t writeAll(Connection& c, const uint8_t* data, size_t size);
// Closes a connection gracefully: the reply is flushed, late input is drained and discarded,
// and the socket closes once the peer has closed too (or after a short grace period), so the
// peer never sees a reset that could swallow the reply.
void stopConnection(int id);
// Finishes closes that are due; called from every operation of the stand-in.
void serviceClosing();
// Bytes received and not yet read by the firmware, on any open connection.
bool inputBuffered();
// Counts accepts, reads, writes and closes: a scan that moved it may have left work behind.
uint64_t activity();
void noteActivity();

void log(const std::string& line);
// The tap set with host::setNetworkTap, or null.
NetworkTap* tap();

}  // namespace net
}  // namespace host
