// Line framing, the queue and getLine, serial and raw-TCP intake.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "unit/comms/comms_fixture.h"
#include "platform/host/network.h"

namespace qtest {
namespace {

using Lines = std::vector<std::string>;

struct FramingCase {
  const char* name;
  std::string input;
  Lines lines;
};

class FramingTest : public CommsTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, QueuesTheExpectedLines) {
  send(GetParam().input);
  c_->pollOnce();
  EXPECT_EQ(drain(), GetParam().lines);
}

const std::string k255(255, 'x');
const std::string k300 = std::string(256, 'a') + std::string(44, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTest,
    ::testing::Values(
        FramingCase{"BackToBackObjects", "{\"a\":1}{\"b\":2}", {"{\"a\":1}", "{\"b\":2}"}},
        FramingCase{"BraceInsideString", "{\"s\":\"}\"}\n", {"{\"s\":\"}\"}"}},
        FramingCase{"EscapedQuoteThenBrace", "{\"s\":\"\\\"}\"}", {"{\"s\":\"\\\"}\"}"}},
        FramingCase{"EscapedBackslashEndsString", "{\"s\":\"\\\\\"}", {"{\"s\":\"\\\\\"}"}},
        FramingCase{"NestedObject", "{\"a\":{\"b\":{}}}", {"{\"a\":{\"b\":{}}}"}},
        FramingCase{"CrLfAfterObjectAddsNothing", "{\"a\":1}\r\n", {"{\"a\":1}"}},
        FramingCase{"EmptyLinesQueueNothing", "\r\n\n\r\r\n", {}},
        FramingCase{"PlainTextEndsAtLf", "hello\n", {"hello"}},
        FramingCase{"PlainTextEndsAtCr", "hello\rworld\n", {"hello", "world"}},
        FramingCase{"TextBeforeBraceStaysInLine", "x {\"a\":1}", {"x {\"a\":1}"}},
        FramingCase{"UnclosedObjectEndsAtLf", "{\"a\":1\n", {"{\"a\":1"}},
        FramingCase{"StrayClosingBraceIsText", "}a\n", {"}a"}},
        FramingCase{"ObjectStringNotClosedWaitsForLf", "{\"a\":\"}\n", {"{\"a\":\"}"}},
        FramingCase{"LongestLineKept", k255 + "\n", {k255}},
        FramingCase{"OverlongLineDroppedWithItsOverflowChar", k255 + "yz\n", {"z"}},
        // 255 stored, discarded with the 256th; 257..300 arrive as a line of their own.
        FramingCase{"ThreeHundredCharsWithoutBraces", k300 + "\n", {std::string(44, 'b')}}),
    [](const ::testing::TestParamInfo<FramingCase>& i) { return std::string(i.param.name); });

TEST_F(CommsTest, PartialLineWaitsForTheRestAcrossPolls) {
  send("{\"a\":");
  c_->pollOnce();
  EXPECT_EQ(c_->queued(), 0);
  send("1}");
  c_->pollOnce();
  EXPECT_EQ(drain(), Lines{"{\"a\":1}"});
}

TEST_F(CommsTest, GetLineCopiesOldestFirstAndTruncatesToAShortBuffer) {
  send("{\"GET\":\"OP_SETTINGS\"}\n{\"b\":2}\n");
  c_->pollOnce();
  ASSERT_EQ(c_->queued(), 2);

  char small[10];
  memset(small, '#', sizeof small);
  ASSERT_TRUE(c_->getLine(small, sizeof small));
  EXPECT_STREQ(small, "{\"GET\":\"O");  // 9 chars and the terminator
  EXPECT_EQ(c_->queued(), 1);           // the line is gone all the same

  // No buffer, or no room: nothing is taken.
  EXPECT_FALSE(c_->getLine(nullptr, 10));
  char one = 'q';
  EXPECT_FALSE(c_->getLine(&one, 0));
  EXPECT_EQ(one, 'q');
  EXPECT_EQ(c_->queued(), 1);

  EXPECT_EQ(drain(), Lines{"{\"b\":2}"});
  char out[8] = "junk";
  EXPECT_FALSE(c_->getLine(out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST_F(CommsTest, QueueWrapsAroundAndKeepsArrivalOrder) {
  for (int round = 0; round < 3; ++round) {
    std::string burst;
    Lines expected;
    for (int i = 0; i < 11; ++i) {
      const std::string line = "{\"n\":" + std::to_string(round * 100 + i) + "}";
      burst += line;
      expected.push_back(line);
    }
    send(burst);
    c_->pollOnce();
    EXPECT_EQ(drain(), expected);
  }
}

// A full queue leaves the bytes in the port instead of dropping lines; they are taken as soon as
// there is room, in order, and the over-long-line rule still applies.
TEST_F(CommsTest, SerialBurstBeyondTheQueueLosesNoLine) {
  std::string burst;
  Lines expected;
  for (int i = 0; i < 40; ++i) {
    const std::string line = "{\"n\":" + std::to_string(i) + "}";
    burst += line + "\r\n";
    expected.push_back(line);
  }
  send(burst);

  c_->pollOnce();
  EXPECT_EQ(c_->queued(), QELO_CommsPoller::Q_DEPTH);
  EXPECT_GT(serial_->available(), 0);  // the rest waits in the port
  c_->pollOnce();                      // still full: nothing more is read
  EXPECT_EQ(c_->queued(), QELO_CommsPoller::Q_DEPTH);

  Lines got = drain();
  while (serial_->available() > 0) {
    c_->pollOnce();
    Lines more = drain();
    ASSERT_FALSE(more.empty());
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_EQ(got, expected);

  send(std::string(300, 'q') + "\n{\"after\":1}");
  c_->pollOnce();
  EXPECT_EQ(drain(), (Lines{std::string(44, 'q'), "{\"after\":1}"}));
}

TEST_F(CommsTest, LineDelimitersCanBeChanged) {
  c_->setLineDelimiters(';', '|');
  send("a;b|c\n;");
  c_->pollOnce();
  EXPECT_EQ(drain(), (Lines{"a", "b", "c\n"}));
}

TEST_F(CommsTest, RawTcpLinesQueueAndAFullQueueWaitsWithThePeer) {
  const uint16_t port = startRawTcp();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(c_->isHttpJsonMode());

  TcpClient peer;
  ASSERT_TRUE(peer.connect(port));
  c_->pollOnce();  // accept
  std::string burst;
  Lines expected;
  for (int i = 0; i < 20; ++i) {
    burst += "{\"t\":" + std::to_string(i) + "}";
    expected.push_back("{\"t\":" + std::to_string(i) + "}");
  }
  peer.send(burst);
  Lines got;
  for (int i = 0; i < 200 && got.size() < expected.size(); ++i) {
    c_->pollOnce();
    EXPECT_LE(c_->queued(), QELO_CommsPoller::Q_DEPTH);
    Lines more = drain();
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_EQ(got, expected);

  // Reports reach the raw peer indented; serial output is separate.
  JsonDocument doc;
  doc["a"] = 1;
  c_->streamJsonPretty(doc, QELO_CommsPoller::Tcp, true);
  EXPECT_EQ(peer.receiveAvailable(1000), "{\r\n  \"a\": 1\r\n}\n");
  EXPECT_EQ(serial_->takeOutput(), "");
}

TEST_F(CommsTest, RawTcpNextPeerIsServedAfterTheFirstLeaves) {
  const uint16_t port = startRawTcp();
  TcpClient first, second;
  ASSERT_TRUE(first.connect(port));
  ASSERT_TRUE(second.connect(port));
  c_->pollOnce();
  first.send("{\"p\":1}");
  second.send("{\"p\":2}");
  for (int i = 0; i < 20; ++i) c_->pollOnce();
  EXPECT_EQ(drain(), Lines{"{\"p\":1}"});  // the second waits in the backlog

  first.close();
  for (int i = 0; i < 50 && c_->queued() == 0; ++i) c_->pollOnce();
  EXPECT_EQ(drain(), Lines{"{\"p\":2}"});
}

}  // namespace
}  // namespace qtest

namespace qtest {
namespace {

// As on the controller when the Ethernet start fails: the endpoint gets no connections and the
// serial intake is unaffected.
TEST_F(CommsTest, EndpointThatCannotListenLeavesTheSerialIntakeWorking) {
  // Another listener holds the port the endpoint wants.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::host::mapControllerPort(80, {"127.0.0.1", ntohs(a.sin_port)});

  EXPECT_TRUE(c_->beginHttpJson(80));
  EXPECT_EQ(::host::boundHostPort(80), 0);
  send("{\"a\":1}\n");
  c_->pollOnce();
  c_->finishHttpResponseIfNeeded("{\"OK\":1}");
  EXPECT_EQ(drain(), Lines{"{\"a\":1}"});
  ::close(fd);
}

}  // namespace
}  // namespace qtest
