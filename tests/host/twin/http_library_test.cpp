// Why the control endpoint has a relay (twin/endpoint/http_front.cpp) in front of the HTTP library:
// the library alone, set up as the endpoint sets it up (one request per connection, a 2 s read
// timeout, the endpoint's payload limit), drops the answer of a client that half-closes after its
// request, and serves a chunked body past its payload limit. The endpoint, relay in front, serves
// the one and refuses the other. When a library update makes the library-alone cases fail, the
// library serves these clients by itself and the relay can go.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "hostnet/loopback_http.h"
#include "twin/endpoint/control_endpoint.h"

namespace {

const size_t kLimit = 64 * 1024;  // the endpoint's request limit

// The server is polled between reads on this thread, so the shared client's blocking read does
// not fit; its connect does.
int connectTo(int port) {
  std::string why;
  return hostnet::connectLoopback(port, &why);
}

// Everything the server sends until it closes; `pump` runs between reads (the endpoint's poll).
template <typename Pump>
std::string readToClose(int fd, Pump pump) {
  timeval tv{0, 20000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string reply;
  char buf[4096];
  for (int i = 0; i < 1500; ++i) {
    pump();
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) reply.append(buf, static_cast<size_t>(n));
    if (n == 0) break;
  }
  close(fd);
  return reply;
}

// A POST of `size` bytes in 4 KiB chunks.
std::string chunkedPost(const std::string& path, size_t size) {
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t sent = 0; sent < size; sent += 4096)
    req += "1000\r\n" + std::string(4096, ' ') + "\r\n";
  return req + "0\r\n\r\n";
}

class HttpLibraryAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.set_keep_alive_max_count(1);
    http_.set_read_timeout(2, 0);
    http_.set_payload_max_length(kLimit);
    http_.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
      inHandler_.set_value();
      clientDone_.wait();
      res.set_content("{}", "application/json");
    });
    http_.Post("/action", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    server_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    http_.stop();
    server_.join();
  }

  httplib::Server http_;
  std::thread server_;
  int port_ = 0;
  std::promise<void> inHandler_;
  std::promise<void> clientGone_;
  std::shared_future<void> clientDone_ = clientGone_.get_future().share();
};

// The client sends its request and shuts down writing while the answer is being made (so the
// order does not depend on scheduling): the library drops the answer.
TEST_F(HttpLibraryAlone, DropsTheAnswerOfAHalfClosingClient) {
  const int fd = connectTo(port_);
  ASSERT_GE(fd, 0);
  const std::string req = "GET /state HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  inHandler_.get_future().wait();
  shutdown(fd, SHUT_WR);
  clientGone_.set_value();
  EXPECT_EQ(readToClose(fd, [] {}), "");
}

// An announced length past the limit is refused; a chunked body past it is read whole and served.
TEST_F(HttpLibraryAlone, KeepsItsPayloadLimitForAnnouncedLengthsOnly) {
  clientGone_.set_value();
  int fd = connectTo(port_);
  const std::string announced =
      "POST /action HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kLimit + 1) +
      "\r\n\r\n";
  send(fd, announced.data(), announced.size(), MSG_NOSIGNAL);
  EXPECT_EQ(readToClose(fd, [] {}).substr(0, 12), "HTTP/1.1 413");

  fd = connectTo(port_);
  const std::string chunked = chunkedPost("/action", kLimit + 16 * 1024);
  send(fd, chunked.data(), chunked.size(), MSG_NOSIGNAL);
  const std::string reply = readToClose(fd, [] {});
  EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << reply.substr(0, 80);
  EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), std::to_string(kLimit + 16 * 1024));
}

// The endpoint (relay in front of the same library) answers the half-closing client and refuses
// the chunked body past its limit.
TEST(HttpLibraryBehindTheRelay, ServesAHalfClosingClientAndRefusesAChunkedOversize) {
  struct NoTarget : twin::ActionTarget {
    void sendLine(const std::string&) override {}
    void powerCycle(uint64_t) override {}
    void resetController() override {}
  } target;
  twin::ControlEndpoint ep(target, [] { return nlohmann::json{{"state", 1}}; });
  std::string error;
  ASSERT_TRUE(ep.open(0, &error)) << error;

  int fd = connectTo(ep.port());
  const std::string req = "GET /state HTTP/1.1\r\nHost: x\r\n\r\n";
  send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  std::string reply = readToClose(fd, [&ep] { ep.poll(); });
  EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << reply;

  fd = connectTo(ep.port());
  const std::string chunked = chunkedPost("/action", kLimit + 16 * 1024);
  send(fd, chunked.data(), chunked.size(), MSG_NOSIGNAL);
  reply = readToClose(fd, [&ep] { ep.poll(); });
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 413") << reply.substr(0, 80);
}

}  // namespace
