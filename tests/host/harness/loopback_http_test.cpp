// The shared loopback client against a small server that answers the way it is told: whole,
// chunked, half-closed, cut short, too long, or not at all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "hostnet/loopback_http.h"

namespace {

// What the server does once it has read a request's head.
enum class End { kClose, kHalfClose, kStayOpen };

// One connection's worth of server: reads the request's head, writes `pieces` one by one, then
// ends as told. Serves a single connection on a free loopback port.
class ScriptedServer {
 public:
  // Binds and listens before the thread starts, so a client can connect as soon as the constructor
  // returns, even if accept has not been reached. If a socket call fails, the port stays 0 and no
  // thread runs.
  ScriptedServer(std::vector<std::string> pieces, End end) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one; getsockname
    // then tells which.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    if (pipe(stop_) != 0) return;
    // The thread gets its own copy of the script, as the constructor's arguments are gone by the
    // time it uses them.
    thread_ = std::thread([this, pieces = std::move(pieces), end] { serve(pieces, end); });
  }
  // The order matters: wake the thread, join it, then close the descriptors it polls. The stop
  // byte is never read, so it ends the current wait and any later one.
  ~ScriptedServer() {
    if (stop_[1] >= 0 && ::write(stop_[1], "x", 1) < 0) {
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {listen_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  int port() const { return port_; }
  // Whether the server saw the client close its side (after a half-close of its own).
  bool sawClientClose() const { return sawClientClose_; }

 private:
  // Waits for `fd` to be readable or the test to end; false on the latter.
  bool readable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // The stop pipe wins even when fd has data too. Poll has no time limit, so without the stop
    // byte a silent client would hold the thread for good.
    return ::poll(p, 2, -1) > 0 && !(p[1].revents & POLLIN);
  }
  void serve(const std::vector<std::string>& pieces, End end) {
    if (!readable(listen_)) return;
    const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the request's head, and does not wait for a body. A
    // client that closes early ends the loop, and the pieces are still tried.
    while (request.find("\r\n\r\n") == std::string::npos && readable(c)) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    for (const std::string& p : pieces) {
      // A client that has given up, as in the cases beyond the bound, makes send fail;
      // MSG_NOSIGNAL turns that into an error instead of a signal.
      if (send(c, p.data(), p.size(), MSG_NOSIGNAL) < 0) break;
      // Each piece in a segment of its own, so the client sees the answer arrive in parts.
      usleep(2000);
    }
    if (end == End::kHalfClose) {
      // Ends the sending side alone: the client sees the end of the answer while the server goes
      // on receiving until the client closes or the test stops it.
      shutdown(c, SHUT_WR);
      while (readable(c) && recv(c, buf, sizeof buf, 0) > 0) {
      }
      sawClientClose_ = true;
    } else if (end == End::kStayOpen) {
      // Waits on the stop pipe itself, holding the connection open and silent until the destructor
      // runs.
      readable(stop_[0]);
    }
    ::close(c);
  }

  int listen_ = -1;
  int port_ = 0;
  // The value -1 marks a descriptor that was never opened, which the destructor skips.
  int stop_[2] = {-1, -1};
  bool sawClientClose_ = false;
  std::thread thread_;
};

// Has no blank line at its end, so each case can add its own headers or end the head with a bare
// CR LF.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// A status and an error can be expected together: the answer was whole, but the connection was not
// closed or carried extra bytes.
struct Case {
  const char* name;
  std::vector<std::string> pieces;
  End end;
  bool untilClose;
  size_t maxBytes;
  int status;         // expected; 0: no whole answer
  std::string body;   // expected body
  std::string error;  // expected part of the error; "" for none
};

TEST(LoopbackHttp, ReadsEachKindOfAnswerOrSaysWhyNot) {
  // Four of these make 1200000 bytes, past the 1048576 bound of 1 << 20; three would stay below
  // it. One is enough for the header case, whose bound is 100000.
  const std::string big(300000, 'x');
  // The pieces are cut at awkward places on purpose. In the chunked case the sizes 4, 5 and 1 add
  // up to the 10 bytes of the expected body, with one cut falling between the CR and LF after a
  // size; the extension and the trailer must leave no trace in the body.
  const std::vector<Case> cases = {
      {"length, then close",
       {kHead + "Content-Length: 9\r\n\r\n{\"a\":", "\"b\"}"},
       End::kClose,
       true,
       1 << 20,
       200,
       "{\"a\":\"b\"}",
       ""},
      {"length, then only the server's side closed",
       {kHead + "Content-Length: 2\r\n\r\n", "{}"},
       End::kHalfClose,
       true,
       1 << 20,
       200,
       "{}",
       ""},
      {"length, connection kept open, not waited for",
       {kHead + "Content-Length: 2\r\n\r\n{}"},
       End::kStayOpen,
       false,
       1 << 20,
       200,
       "{}",
       ""},
      {"length, connection kept open, waited for",
       {kHead + "Content-Length: 2\r\n\r\n{}"},
       End::kStayOpen,
       true,
       1 << 20,
       200,
       "{}",
       "kept the connection open"},
      {"chunked in parts, with an extension and a trailer",
       {kHead + "Transfer-Encoding: chunked\r\n\r\n4;x=y\r\n{\"a\"", "\r\n5\r\n:\"bc\"\r\n1\r",
        "\n}\r\n0\r\nX-T: 1\r\n\r\n"},
       End::kClose,
       true,
       1 << 20,
       200,
       "{\"a\":\"bc\"}",
       ""},
      {"no length: the body ends with the connection",
       {kHead + "\r\nab", "cd"},
       End::kClose,
       true,
       1 << 20,
       200,
       "abcd",
       ""},
      {"an empty 204",
       {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
       End::kClose,
       true,
       1 << 20,
       204,
       "",
       ""},
      {"closed inside the body",
       {kHead + "Content-Length: 10\r\n\r\n12345"},
       End::kClose,
       true,
       1 << 20,
       0,
       "",
       "after 5 of 10 body bytes"},
      {"closed inside the header",
       {"HTTP/1.1 200 OK\r\nContent-"},
       End::kClose,
       true,
       1 << 20,
       0,
       "",
       "inside the answer's header"},
      {"closed inside a chunked body",
       {kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nab"},
       End::kClose,
       true,
       1 << 20,
       0,
       "",
       "inside a chunked body"},
      {"closed without a byte", {}, End::kClose, true, 1 << 20, 0, "", "without an answer"},
      {"a length beyond the bound",
       {kHead + "Content-Length: 999999999\r\n\r\nxx"},
       End::kClose,
       true,
       1 << 20,
       0,
       "",
       "more than the 1048576 taken"},
      {"an endless body beyond the bound",
       {kHead + "\r\n", big, big, big, big},
       End::kClose,
       true,
       1 << 20,
       0,
       "",
       "more than 1048576 bytes"},
      {"an endless header beyond the bound",
       {"HTTP/1.1 200 OK\r\nX: " + big},
       End::kStayOpen,
       true,
       100000,
       0,
       "",
       "more than 100000 bytes"},
      {"bytes after the answer",
       {kHead + "Content-Length: 2\r\n\r\n{}junk"},
       End::kClose,
       true,
       1 << 20,
       200,
       "{}",
       "4 bytes after the answer"},
      {"not HTTP", {"SSH-2.0-x\r\n\r\n"}, End::kClose, true, 1 << 20, 0, "", "not an HTTP answer"},
      {"a bad length",
       {kHead + "Content-Length: 12x\r\n\r\n"},
       End::kClose,
       true,
       1 << 20,
       0,
       "",
       "a bad Content-Length"},
      {"a bad chunk size",
       {kHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"},
       End::kClose,
       true,
       1 << 20,
       0,
       "",
       "not a chunk size"},
      {"a chunk longer than its size",
       {kHead + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n"},
       End::kClose,
       true,
       1 << 20,
       0,
       "",
       "does not end where its size says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, since one serves a single connection.
    ScriptedServer server(c.pieces, c.end);
    ASSERT_NE(server.port(), 0);
    hostnet::HttpReadOptions options;
    // A server that stays open can make the client wait out the whole timeout, so those cases get
    // a short one. For the others 10 s is a ceiling, as the server ends its side by itself.
    options.timeoutMs = c.end == End::kStayOpen ? 300 : 10000;
    options.untilClose = c.untilClose;
    options.maxBytes = c.maxBytes;
    const hostnet::HttpReply r =
        hostnet::httpExchange(server.port(), "POST", "/json", "{\"GET\":\"x\"}", options);
    EXPECT_EQ(r.status, c.status);
    // With no whole answer expected, the body is left unchecked and the error text carries the
    // verdict.
    if (c.status) {
      EXPECT_EQ(r.body, c.body);
    }
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error;
    } else {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    // One byte over the bound is allowed, enough to tell that the answer is too long: with a bound
    // of 100000, raw may hold 100001.
    EXPECT_LE(r.raw.size(), c.maxBytes + 1);
  }
}

TEST(LoopbackHttp, KeepsEveryByteOfAnAnswerItCannotRead) {
  // The tests that compare a reply byte for byte see everything the server sent before closing.
  const std::string junk = "SSH-2.0-x\r\n\r\nand more\r\n";
  // The first 13 bytes end at the blank line and already show that this is not HTTP. The rest
  // comes in a later piece, so the test fails if the client stops reading at the first bad line.
  ScriptedServer server({junk.substr(0, 13), junk.substr(13)}, End::kClose);
  const hostnet::HttpReply r = hostnet::httpExchange(server.port(), "GET", "/", "");
  EXPECT_EQ(r.raw, junk);
  EXPECT_FALSE(r.ok());
}

TEST(LoopbackHttp, AServerThatNeverAnswersEndsTheWaitWithAClearError) {
  // With no pieces the server takes the request and then keeps silent, so nothing but the client's
  // own timeout can end the exchange.
  ScriptedServer server({}, End::kStayOpen);
  hostnet::HttpReadOptions options;
  options.timeoutMs = 200;
  const hostnet::HttpReply r = hostnet::httpExchange(server.port(), "GET", "/", "", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "no whole answer within 200 ms");
}

TEST(LoopbackHttp, AHalfClosingServerIsAnsweredUntilTheClientLetsGo) {
  // Held by pointer so that the test can destroy the server at a chosen point, after the reply has
  // been checked.
  ScriptedServer* server =
      new ScriptedServer({kHead + "Content-Length: 2\r\n\r\n{}"}, End::kHalfClose);
  const hostnet::HttpReply r = hostnet::httpExchange(server->port(), "GET", "/", "");
  EXPECT_TRUE(r.ok()) << r.error;
  delete server;  // joins the server, which ends only once the client has closed
}

TEST(LoopbackHttp, NobodyListeningIsAnErrorThatNamesThePort) {
  // A port that was free a moment ago.
  int port;
  {
    // Leaving the block closes the listening socket, so the port number is known but nothing
    // accepts on it any more.
    ScriptedServer gone({}, End::kClose);
    port = gone.port();
    std::string why;
    const int fd = hostnet::connectLoopback(port, &why);  // lets the server end
    ASSERT_GE(fd, 0) << why;
    ::close(fd);
  }
  std::string why;
  EXPECT_EQ(hostnet::connectLoopback(port, &why), -1);
  EXPECT_EQ(why, "connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  // Port 0 is refused with a message of its own, not as a failed connection; the same string is
  // reused, so the call must overwrite the earlier text.
  EXPECT_EQ(hostnet::connectLoopback(0, &why), -1);
  EXPECT_NE(why.find("no port"), std::string::npos) << why;
}

TEST(LoopbackHttp, TheControllersRequestCarriesItsBodyAndClosesTheConnection) {
  // The request is compared whole, so a change in header order or spelling fails here too. The
  // length 13 is the byte count of the JSON body.
  EXPECT_EQ(hostnet::httpRequestBytes("POST", "/json", "{\"GET\":\"ALL\"}"),
            "POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 13\r\nConnection: close\r\n\r\n{\"GET\":\"ALL\"}");
  // The header name matches whatever its case, and the blanks around the value are dropped; a
  // header that is not there gives an empty string.
  EXPECT_EQ(
      hostnet::headerValue("HTTP/1.1 200 OK\r\ncontent-LENGTH:  42 \r\nX: y", "Content-Length"),
      "42");
  EXPECT_EQ(hostnet::headerValue("HTTP/1.1 200 OK\r\nX: y", "Content-Length"), "");
}

}  // namespace
