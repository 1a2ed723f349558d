// Loopback HTTP test helpers: a plain TCP client and the endpoint's exact answers.
#pragma once

#include <cstdint>
#include <string>

namespace qtest {

// A blocking loopback TCP client.
class TcpClient {
 public:
  ~TcpClient();
  bool connect(uint16_t port);
  void send(const std::string& bytes);
  // Everything received within `waitMs` of wall time without blocking longer.
  std::string receiveAvailable(int waitMs = 0);
  // True once the peer closed the connection (everything before the close is in received()).
  bool closed();
  const std::string& received() const { return received_; }
  void close();
  // Waits until the server has read everything sent on this connection: the receive queue of
  // the server's end (listed in /proc/net/tcp) is empty. False when it still is not after
  // `timeoutMs` of wall time.
  bool waitServerRead(int timeoutMs = 10000) const;

 private:
  int fd_ = -1;
  bool eof_ = false;
  std::string received_;
};

// One request on a fresh connection to 127.0.0.1:port; the whole reply once the server has closed
// the connection, or what arrived within `timeoutMs` of wall time ("" when nobody listens).
std::string httpRequest(uint16_t port, const std::string& method, const std::string& path,
                        const std::string& body = "", int timeoutMs = 10000);
// The body of a reply (everything after the header).
std::string httpBody(const std::string& reply);

// The full 200 answer the endpoint gives for `body`.
std::string ok200(const std::string& body);
std::string badRequest400(const std::string& message);
extern const char kOptions204[];

}  // namespace qtest
