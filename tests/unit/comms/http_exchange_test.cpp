// The HTTP endpoint over real loopback sockets, with the scan cycle's dispatch step stood in by
// the fixture: request to queued line to reply, errors, limits and time-outs.
#include <algorithm>
#include <string>
#include <vector>

#include "unit/comms/comms_fixture.h"
#include "platform/host/clock.h"

namespace qtest {
namespace {

class HttpExchangeTest : public CommsTest {
 protected:
  void SetUp() override {
    CommsTest::SetUp();
    port_ = startHttp();
    // A port of 0 means that nothing is listening, so the test stops here instead of failing later
    // at connect.
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(c_->isHttpJsonMode());
  }

  // Connects and lets the endpoint accept.
  void open(TcpClient& client) {
    ASSERT_TRUE(client.connect(port_));
    scan();
  }
  // Scans until the endpoint closed the connection (or gives up); returns what was received.
  std::string scanUntilClosed(TcpClient& client, int scans = 200) {
    // The scan limit keeps an endpoint that never closes from hanging the test. The check after
    // the loop does not abort, so the caller still gets the text received so far.
    for (int i = 0; i < scans && !client.closed(); ++i) scan();
    EXPECT_TRUE(client.closed());
    return client.received();
  }
  // Every exchange uses a new connection, and the end of the answer is recognised by the endpoint
  // closing it.
  std::string exchange(const std::string& request) {
    TcpClient client;
    open(client);
    client.send(request);
    return scanUntilClosed(client);
  }

  uint16_t port_ = 0;
};

TEST_F(HttpExchangeTest, AnswersWithExactStatusHeadersAndBodies) {
  // Each case checks both sides: the bytes the client gets and the lines that reached dispatch.
  // Preflight and rejected requests are answered by the endpoint itself, so their dispatched list
  // is empty.
  struct Case {
    std::string request;
    std::vector<std::string> dispatched;
    std::string answer;
  } cases[] = {
      {"POST /json HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 26\r\n\r\n"
       "{\"Pressure1_SETPOINT\":2.5}",
       {"{\"Pressure1_SETPOINT\":2.5}"},
       ok200("{\"OK\":1}")},
      {"GET /json HTTP/1.1\r\nHost: x\r\n\r\n",
       {"{\"GET\":\"ALL\"}"},
       ok200("{\"reply\":\"{\\\"GET\\\":\\\"ALL\\\"}\"}")},
      {"GET /json?STOP=1 HTTP/1.1\r\n\r\n", {"{\"STOP\":\"1\"}"}, ok200("{\"OK\":1}")},
      {"OPTIONS /json HTTP/1.1\r\nOrigin: http://a\r\nAccess-Control-Request-Method: POST\r\n"
       "Access-Control-Request-Headers: content-type\r\n\r\n",
       {},
       kOptions204},
      {"GET /api HTTP/1.1\r\n\r\n", {}, badRequest400("no JSON command found")},
      {"GET /json?cmd=hello HTTP/1.1\r\n\r\n", {}, badRequest400("no JSON command found")},
      {"POST /json HTTP/1.1\r\nContent-Length: 6\r\n\r\nSTOP=1",
       {},
       badRequest400("no JSON command found")},
  };
  for (const auto& c : cases) {
    // The record is shared by all cases, so the lines of the previous one must go first.
    dispatched_.clear();
    EXPECT_EQ(exchange(c.request), c.answer) << c.request;
    EXPECT_EQ(dispatched_, c.dispatched) << c.request;
  }
}

TEST_F(HttpExchangeTest, WaitsForTheDeclaredBody) {
  TcpClient client;
  open(client);
  // The header declares 13 bytes and only 7 are sent, so twenty scans must neither queue a line
  // nor answer. The 6 bytes sent later complete the body.
  client.send("POST /json HTTP/1.1\r\nContent-Length: 13\r\n\r\n{\"GET\":");
  for (int i = 0; i < 20; ++i) scan();
  EXPECT_TRUE(dispatched_.empty());
  EXPECT_EQ(client.receiveAvailable(), "");
  client.send("\"ALL\"}");
  scanUntilClosed(client);
  EXPECT_EQ(dispatched_, std::vector<std::string>{"{\"GET\":\"ALL\"}"});
}

TEST_F(HttpExchangeTest, RequestOf1399BytesIsTakenAndOneMoreIsTooLarge) {
  // Builds a request of exactly the given size by padding a header. Head and tail take 28 and 17
  // bytes, so 1399 needs 1354 padding characters. A size below 45 would wrap the unsigned
  // subtraction.
  auto requestOf = [](size_t size) {
    const std::string head = "POST /json HTTP/1.1\r\nX-Pad: ";
    const std::string tail = "\r\n\r\n{\"GET\":\"ALL\"}";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
  };
  const std::string fits = requestOf(1399);
  ASSERT_EQ(fits.size(), 1399u);
  EXPECT_EQ(exchange(fits), ok200("{\"reply\":\"{\\\"GET\\\":\\\"ALL\\\"}\"}"));

  dispatched_.clear();
  EXPECT_EQ(exchange(requestOf(1400)), badRequest400("request too large"));
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(HttpExchangeTest, FullQueueIsAnsweredAndTheQueuedLinesStay) {
  std::string burst;
  for (int i = 0; i < 20; ++i) burst += "{\"s\":" + std::to_string(i) + "}\n";
  TcpClient client;
  // The client is connected and accepted before the burst is sent, so the queue fills while the
  // HTTP request is being taken in.
  ASSERT_TRUE(client.connect(port_));
  c_->pollOnce();  // accept
  send(burst);
  client.send("POST /json HTTP/1.1\r\n\r\n{\"GET\":\"ALL\"}");
  // Only pollOnce() runs here, since scan() would empty the queue and make room for the HTTP line.
  for (int i = 0; i < 50 && !client.closed(); ++i) c_->pollOnce();  // no dispatch meanwhile
  EXPECT_EQ(client.received(), badRequest400("command queue full"));

  std::vector<std::string> lines;
  // Each scan empties the queue, and the next poll takes in lines that had been waiting in the
  // serial port. All twenty must arrive in order, although the HTTP command was refused.
  for (int i = 0; i < 5; ++i) {
    scan();
  }
  ASSERT_EQ(dispatched_.size(), 20u);  // every serial line got through
  EXPECT_EQ(dispatched_.front(), "{\"s\":0}");
  EXPECT_EQ(dispatched_.back(), "{\"s\":19}");
}

TEST_F(HttpExchangeTest, ReplyIsCappedAt32767BytesWithAMatchingLength) {
  // The callback offers 40000 bytes, more than the cap, as a repeating alphabet. The start of the
  // body then shows that the first bytes are kept and the excess is cut from the end.
  dispatch_ = [this](const char*) {
    for (int i = 0; i < 40000; ++i) c_->sendTcpChar(static_cast<char>('a' + i % 26));
  };
  const std::string answer = exchange("GET /json HTTP/1.1\r\n\r\n");
  const size_t split = answer.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  // The four bytes skipped are the blank line that ends the headers.
  const std::string body = answer.substr(split + 4);
  EXPECT_EQ(body.size(), 32767u);
  EXPECT_NE(answer.find("\r\nContent-Length: 32767\r\n"), std::string::npos);
  EXPECT_EQ(body.substr(0, 26), "abcdefghijklmnopqrstuvwxyz");
}

// The same cap when the reply comes in runs that cross it.
TEST_F(HttpExchangeTest, ReplyWrittenInRunsIsCappedAtTheSameByte) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += static_cast<char>('a' + i % 26);
  dispatch_ = [this, &text](const char*) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    // After 32 runs of 999 bytes 31968 are stored, so the 33rd run crosses the cap and only its
    // first 799 bytes may be kept. Dropping the whole run would give a shorter body. The last run
    // has 40 bytes.
    for (size_t at = 0; at < text.size(); at += 999) {
      c_->sendTcpBytes(p + at, std::min<size_t>(999, text.size() - at));
    }
  };
  const std::string answer = exchange("GET /json HTTP/1.1\r\n\r\n");
  const size_t split = answer.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  EXPECT_EQ(answer.substr(split + 4), text.substr(0, 32767));
  EXPECT_NE(answer.find("\r\nContent-Length: 32767\r\n"), std::string::npos);
}

TEST_F(HttpExchangeTest, IncompleteRequestIsClosedWithoutAnswerAfter5000ms) {
  ::host::advance(100);
  TcpClient client;
  open(client);
  // The blank line that ends the headers is missing, so the request stays incomplete however often
  // it is polled.
  client.send("GET /json HTTP/1.1\r\nHost: x\r\n");
  scan();
  ::host::advance(5000);
  scan();
  // The limit is exclusive: at exactly 5000 ms the connection is still open, and one more
  // millisecond closes it.
  EXPECT_FALSE(client.closed());
  ::host::advance(1);
  scan();
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(client.received(), "");
  EXPECT_TRUE(dispatched_.empty());

  // The endpoint serves the next connection normally.
  EXPECT_EQ(exchange("GET /json?STOP=1 HTTP/1.1\r\n\r\n"), ok200("{\"OK\":1}"));
}

// The limit counts from the accept, not from the last byte: a client trickling one byte a
// second would otherwise hold the one connection for ever.
TEST_F(HttpExchangeTest, TricklingClientIsClosedAt5000msAfterTheAccept) {
  ::host::advance(100);
  TcpClient client;
  open(client);  // accepted now
  const std::string request = "GET /json HTTP/1.1\r\nHost: x\r\n";
  // The loop sends "GET /" one byte a second, and its last pass lands exactly on 5000 ms, where
  // the connection must still be open.
  for (int second = 1; second <= 5; ++second) {
    ::host::advance(1000);
    client.send(request.substr(static_cast<size_t>(second - 1), 1));
    scan();
    ASSERT_FALSE(client.closed()) << "closed before accept + 5000 ms, after " << second << " s";
  }
  ::host::advance(1);
  // A sixth byte arrives together with the expiry and must not extend the time.
  client.send(request.substr(5, 1));
  scan();
  EXPECT_TRUE(client.closed()) << "still open at accept + 5001 ms";
  EXPECT_EQ(client.received(), "");
  EXPECT_TRUE(dispatched_.empty());
}

// An accept time of 0 must count as a real time. Code that took 0 to mean "no connection" would
// never close this one.
TEST_F(HttpExchangeTest, ConnectionAcceptedAtClockZeroStillTimesOut) {
  ::host::setMillis(0);
  TcpClient client;
  open(client);
  client.send("GET /json HTTP/1.1\r\n");
  ::host::advance(5001);
  scan();
  EXPECT_TRUE(client.closed());
}

TEST_F(HttpExchangeTest, PendingReplyNotSentWithin5000msAnswersResponseTimeout) {
  TcpClient client;
  open(client);
  client.send("POST /json HTTP/1.1\r\n\r\n{\"GET\":\"ALL\"}");
  c_->pollOnce();  // queued, but the line is not dispatched
  // With the line in the queue the exchange is waiting for a reply, not for more of the request.
  ASSERT_EQ(c_->queued(), 1);
  ::host::advance(5001);
  c_->pollOnce();
  EXPECT_TRUE(client.closed());
  // A complete request that times out gets a JSON error under status 200, unlike an incomplete
  // one, which is closed without a word.
  EXPECT_EQ(client.received(), ok200("{\"HTTP_ERROR\":\"response timeout\"}"));
}

// A serial line queued ahead of the HTTP line in the same scan keeps its reply on the serial
// port; the HTTP client gets the reply to its own command.
TEST_F(HttpExchangeTest, ReplyBelongsToTheRequestsOwnLine) {
  TcpClient client;
  open(client);
  // Both lines are taken in by the same scan, the serial one first, so the HTTP exchange is
  // already pending when the serial line is dispatched.
  send("{\"GET\":\"serial\"}\n");
  client.send("POST /json HTTP/1.1\r\n\r\n{\"GET\":\"http\"}");
  const std::string answer = scanUntilClosed(client);
  EXPECT_EQ(dispatched_, (std::vector<std::string>{"{\"GET\":\"serial\"}", "{\"GET\":\"http\"}"}));
  EXPECT_EQ(answer, ok200("{\"reply\":\"{\\\"GET\\\":\\\"http\\\"}\"}"));
  // reply() writes to the serial port whatever the source of the line, so both replies appear
  // here.
  EXPECT_EQ(serial_->takeOutput(),
            "{\"reply\":\"{\\\"GET\\\":\\\"serial\\\"}\"}\n"
            "{\"reply\":\"{\\\"GET\\\":\\\"http\\\"}\"}\n");
}

TEST_F(HttpExchangeTest, RequestWithoutReplyGetsOkEvenAfterASerialReply) {
  TcpClient client;
  open(client);
  send("{\"GET\":\"serial\"}\n");
  client.send("POST /json HTTP/1.1\r\n\r\n{\"Pressure1_SETPOINT\":1}");
  // The serial reply is produced while this exchange is pending. If it counted as the answer, the
  // client would receive it instead of the default body.
  EXPECT_EQ(scanUntilClosed(client), ok200("{\"OK\":1}"));
}

TEST_F(HttpExchangeTest, OtherOutputNeverEntersAnHttpConnection) {
  TcpClient client;
  open(client);
  client.send("GET /json HTTP/1.1\r\n");  // still receiving
  send("{\"GET\":\"serial\"}\n");
  // The fixture also sends this reply to the TCP side, because HTTP mode is on. With no request
  // complete, it must be dropped and not kept for the next answer.
  scan();
  EXPECT_EQ(client.receiveAvailable(), "");
  client.send("\r\n");
  EXPECT_EQ(scanUntilClosed(client), ok200("{\"reply\":\"{\\\"GET\\\":\\\"ALL\\\"}\"}"));
}

TEST_F(HttpExchangeTest, SecondClientWaitsAndIsServedAfterTheFirst) {
  TcpClient first, second;
  ASSERT_TRUE(first.connect(port_));
  ASSERT_TRUE(second.connect(port_));
  scan();
  second.send("GET /json?second=1 HTTP/1.1\r\n\r\n");
  // The second client is connected at TCP level but not yet accepted, so its full request stays
  // unread while the silent first client holds the endpoint.
  for (int i = 0; i < 10; ++i) scan();
  EXPECT_TRUE(dispatched_.empty());
  first.send("GET /json?first=1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(scanUntilClosed(first), ok200("{\"OK\":1}"));
  EXPECT_EQ(scanUntilClosed(second), ok200("{\"OK\":1}"));
  EXPECT_EQ(dispatched_, (std::vector<std::string>{"{\"first\":\"1\"}", "{\"second\":\"1\"}"}));
}

TEST_F(HttpExchangeTest, PeerGoneBeforeTheReplyLeavesTheEndpointReady) {
  {
    TcpClient client;
    open(client);
    client.send("POST /json HTTP/1.1\r\n\r\n{\"GET\":\"ALL\"}");
    c_->pollOnce();
    // The line has to be queued before the client goes out of scope, so that the peer vanishes
    // with a reply still owed.
    ASSERT_EQ(c_->queued(), 1);
  }  // closed by the client
  scan();
  // Completing the exchange must clear the pending state even though nobody can receive the
  // answer, or the endpoint would not take the next connection.
  EXPECT_FALSE(c_->_httpResponsePending);
  EXPECT_EQ(exchange("GET /json?STOP=1 HTTP/1.1\r\n\r\n"), ok200("{\"OK\":1}"));
}

TEST_F(HttpExchangeTest, LinesDispatchedOutsideTheQueueDoNotCompleteTheExchange) {
  TcpClient client;
  open(client);
  client.send("GET /json?STOP=1 HTTP/1.1\r\n\r\n");
  c_->pollOnce();
  // A line dispatched from elsewhere (not taken from the queue) is not the request's line.
  c_->finishHttpResponseIfNeeded("{\"other\":1}");
  // The request's line is still in the queue, so a completion call at this point must neither
  // answer nor use up the exchange. The scans below take the line out and complete it properly.
  EXPECT_EQ(client.receiveAvailable(), "");
  EXPECT_EQ(scanUntilClosed(client), ok200("{\"OK\":1}"));
}

}  // namespace
}  // namespace qtest
