/*
 * Gives the firmware its client objects, which refer to a shared connection table by index;
 * copying one adds a holder to that connection. Reads, writes and state queries first turn the
 * index into an open connection, finishing due closes on the way. Received bytes pass from the
 * socket through the connection's buffer to the caller.
 */
#include "Ethernet.h"
#include "platform/src/ethernet/net_state.h"

using host::net::Connection;

namespace {

Connection* live(int id) {
  host::net::serviceClosing();
  Connection* c = host::net::connection(id);
  return c && c->fd >= 0 ? c : nullptr;
}

}  // namespace

EthernetClient::EthernetClient(const EthernetClient& other) : Stream(), id_(other.id_) {
  host::net::retain(id_);
}

EthernetClient& EthernetClient::operator=(const EthernetClient& other) {
  // Assigning a client that holds the same connection leaves the count as it is, which also covers
  // self-assignment.
  if (other.id_ != id_) {
    host::net::retain(other.id_);
    host::net::release(id_);
    id_ = other.id_;
  }
  return *this;
}

EthernetClient::~EthernetClient() {
  host::net::release(id_);
}

EthernetClient::operator bool() {
  return live(id_) != nullptr;
}

uint8_t EthernetClient::connected() {
  Connection* c = live(id_);
  if (!c) return 0;
  // Bytes still buffered answer without asking the socket again.
  if (!c->rx.empty()) return 1;
  host::net::fill(*c);
  // After the peer closes with 3 bytes buffered, this stays 1 until the third is read, so the tail
  // of a message is not lost.
  return !c->peerClosed || !c->rx.empty();
}

int EthernetClient::available() {
  Connection* c = live(id_);
  if (!c) return 0;
  // A firmware that reads byte by byte asks before each byte: one receive per buffer, not per
  // byte.
  if (c->rx.empty()) host::net::fill(*c);
  return static_cast<int>(c->rx.size());
}

int EthernetClient::read() {
  Connection* c = live(id_);
  if (!c) return -1;
  if (c->rx.empty()) host::net::fill(*c);
  if (c->rx.empty()) return -1;
  int b = c->rx.front();
  c->rx.pop_front();
  if (host::NetworkTap* tap = host::net::tap()) tap->read(id_, static_cast<uint8_t>(b));
  return b;
}

int EthernetClient::read(uint8_t* buffer, size_t size) {
  size_t n = 0;
  while (n < size) {
    int b = read();
    // Running dry ends the loop: asking for 10 bytes with 4 at hand returns 4, and with none at
    // hand -1.
    if (b < 0) break;
    buffer[n++] = static_cast<uint8_t>(b);
  }
  return n ? static_cast<int>(n) : -1;
}

int EthernetClient::peek() {
  Connection* c = live(id_);
  if (!c) return -1;
  if (c->rx.empty()) host::net::fill(*c);
  return c->rx.empty() ? -1 : c->rx.front();
}

size_t EthernetClient::write(uint8_t b) {
  return write(&b, 1);
}

size_t EthernetClient::write(const uint8_t* buffer, size_t size) {
  Connection* c = live(id_);
  if (!c || !buffer) return 0;
  return host::net::writeAll(*c, buffer, size);
}

void EthernetClient::stop() {
  host::net::stopConnection(id_);
}
