// The listening side of the control endpoint: accepts on the endpoint's address and carries each
// connection to the HTTP library's own loopback port. The library takes a client that has shut
// down its sending side for gone and drops the answer; the relay keeps that half-close to itself,
// so a client that sends its request and then shuts down writing still gets its answer.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace twin {

class HttpFront {
 public:
  HttpFront() = default;
  ~HttpFront() { close(); }
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Listens at addr:port (0: a free port) and relays to 127.0.0.1:backPort. False with the
  // system's reason.
  bool open(const in_addr& addr, int port, int backPort, std::string* error);
  int port() const { return port_; }
  // A client that sends more than `maxBytes` gets `answer` from the front itself, so the library
  // never buffers an endless request line.
  void limitRequests(size_t maxBytes, std::string answer) {
    maxBytes_ = maxBytes;
    tooLarge_ = std::move(answer);
  }
  // Stops accepting, ends every relay and waits for them.
  void close();

 private:
  void acceptLoop();
  void relay(int client);

  int listenFd_ = -1;
  int stopFd_ = -1;  // readable once close() has begun
  int port_ = 0;
  int backPort_ = 0;
  size_t maxBytes_ = SIZE_MAX;
  std::string tooLarge_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int relays_ = 0;
};

}  // namespace twin
