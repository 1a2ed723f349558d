/*
 * Builds expected replies byte for byte and talks to a loopback server in two ways. TcpClient
 * keeps one connection open, so a test can send a request in pieces, watch the replies gather in
 * received_ and see when the peer closes. httpRequest() does a whole exchange in one call, and
 * httpBody() cuts its result down to the payload.
 */
#include "support/http_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "hostnet/loopback_http.h"

namespace qtest {

const char kOptions204[] =
    "HTTP/1.1 204 No Content\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\n"
    "Connection: close\r\n"
    "\r\n";

std::string ok200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\n"
         "Content-Type: application/json\r\n"
         "Cache-Control: no-store\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

std::string badRequest400(const std::string& message) {
  // The message goes in unescaped, so it must already be valid inside a JSON string. For "x" the
  // body is {"HTTP_ERROR":"x"} and Content-Length is 18.
  const std::string body = "{\"HTTP_ERROR\":\"" + message + "\"}";
  return "HTTP/1.1 400 Bad Request\r\n"
         "Content-Type: application/json\r\n"
         "Cache-Control: no-store\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

TcpClient::~TcpClient() {
  close();
}

bool TcpClient::connect(uint16_t port) {
  close();
  // Only the end-of-stream mark starts afresh; received_ keeps what earlier connections brought.
  eof_ = false;
  std::string why;
  fd_ = hostnet::connectLoopback(port, &why);
  return fd_ >= 0;
}

void TcpClient::send(const std::string& bytes) {
  std::string why;
  if (fd_ >= 0) hostnet::sendAll(fd_, bytes, &why);
}

std::string TcpClient::receiveAvailable(int waitMs) {
  std::string got;
  while (!eof_ && fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    // Only the first poll waits; once bytes have come, waitMs is 0 and the loop just empties the
    // socket.
    if (::poll(&p, 1, waitMs) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // A receive error counts as the end of the stream, like an orderly close.
    if (n <= 0) {
      eof_ = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
    waitMs = 0;
  }
  received_ += got;
  return got;
}

bool TcpClient::closed() {
  // The close shows only after the bytes queued before it, so these are read first.
  receiveAvailable(0);
  return eof_;
}

namespace {

// The receive queue of the loopback connection from `remotePort` to `localPort`, as the kernel
// lists it; -1 when it lists no such connection.
long receiveQueue(uint16_t localPort, uint16_t remotePort) {
  FILE* f = std::fopen("/proc/net/tcp", "r");
  if (!f) return -1;
  long queue = -1;
  char line[512];
  while (queue < 0 && std::fgets(line, sizeof line, f)) {
    unsigned local = 0, remote = 0, state = 0;
    unsigned long tx = 0, rx = 0;
    // Ports are in hexadecimal (8080 reads 1F90). The starred fields are skipped and not counted,
    // so a full match gives 5; the heading line gives fewer and is passed over.
    if (std::sscanf(line, " %*u: %*8x:%4x %*8x:%4x %2x %8lx:%8lx", &local, &remote, &state, &tx,
                    &rx) == 5 &&
        local == localPort && remote == remotePort) {
      queue = static_cast<long>(rx);
    }
  }
  std::fclose(f);
  return queue;
}

}  // namespace

bool TcpClient::waitServerRead(int timeoutMs) const {
  sockaddr_in own{}, peer{};
  socklen_t ownLen = sizeof own, peerLen = sizeof peer;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &ownLen) != 0 ||
      ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) {
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Seen from the server's end, its own port is our peer and our port is its remote. An unlisted
  // connection gives -1, which is not 0, so the wait goes on until the deadline.
  while (receiveQueue(ntohs(peer.sin_port), ntohs(own.sin_port)) != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 makes a second close, as from the destructor, do nothing.
  fd_ = -1;
}

std::string httpRequest(uint16_t port, const std::string& method, const std::string& path,
                        const std::string& body, int timeoutMs) {
  hostnet::HttpReadOptions options;
  options.timeoutMs = timeoutMs;
  options.untilClose = true;  // the whole reply is what came before the server closed
  options.maxBytes = 64u << 20;
  return hostnet::httpExchange(port,
                               method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                   (body.empty() ? "" : "Content-Type: application/json\r\n") +
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                   body,
                               options)
      .raw;
}

std::string httpBody(const std::string& reply) {
  // The first blank line ends the header, so blank lines within the body stay in it. A reply cut
  // off before that line gives "".
  const size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? "" : reply.substr(at + 4);
}

}  // namespace qtest
