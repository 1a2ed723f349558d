// A loopback TCP and HTTP/1.1 client for host programs: the twin's own HTTP events, the test
// harness and the soak driver all reach the controller's ports through it. Plain blocking sockets
// with a wall-clock bound on every wait; every failure comes back as a sentence.
#pragma once

#include <cstddef>
#include <string>

namespace hostnet {

// Connects to 127.0.0.1:port (close-on-exec, Nagle off). The socket, or -1 with *error. While all
// local ports sit in TIME_WAIT (a client opening hundreds of connections a second), it tries again
// for up to `busyRetryMs`.
int connectLoopback(int port, std::string* error, int busyRetryMs = 0);
// Writes every byte (no SIGPIPE). False with *error.
bool sendAll(int fd, const char* data, size_t size, std::string* error);
bool sendAll(int fd, const std::string& bytes, std::string* error);

// A request as the controller's clients send it: the body as JSON, its length, and
// "Connection: close" (the controller serves one request per connection).
std::string httpRequestBytes(const std::string& method, const std::string& path,
                             const std::string& body);

struct HttpReadOptions {
  int timeoutMs = 10000;        // bound on the whole read, from its start
  size_t maxBytes = 16u << 20;  // a longer answer is refused
  bool untilClose = true;       // after the answer, wait for the server to close (and take
                                // any byte after the answer as an error); else return at once
};

struct HttpReply {
  int status = 0;     // 0 without a whole answer
  std::string head;   // status line and header fields, without the blank line
  std::string body;   // chunked bodies decoded
  std::string raw;    // every byte received, also when the answer is incomplete
  std::string error;  // empty when the answer is whole (and, with untilClose, the server closed)
  bool ok() const { return error.empty(); }
};

// Reads one answer from `fd`: the body ends after Content-Length bytes, with the last chunk of a
// chunked body, or (with neither) when the server closes. Does not close fd.
HttpReply readHttpReply(int fd, const HttpReadOptions& options = {});
// Connects, sends `request` as it is, reads the answer and closes.
HttpReply httpExchange(int port, const std::string& request, const HttpReadOptions& options = {});
HttpReply httpExchange(int port, const std::string& method, const std::string& path,
                       const std::string& body, const HttpReadOptions& options = {});

// The value of header field `name` (any case) in `head`; "" when absent.
std::string headerValue(const std::string& head, const std::string& name);

}  // namespace hostnet
