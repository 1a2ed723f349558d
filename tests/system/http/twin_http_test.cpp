// The HTTP endpoint of the running twin, reached with real HTTP clients (curl and Python's
// http.client / socket) on loopback, with the serial port on the twin's standard streams.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/http_support.h"
#include "support/harness.h"
#include "support/subprocess.h"
#include "support/twin_process.h"

namespace qtest {
namespace {

// From the source tree, not __FILE__: that path may be relative to the build directory, and the
// binary may be run from anywhere.
const std::string kClientPy = std::string(QELO_SOURCE_DIR) + "/tests/system/http/http_client.py";

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Standard output of a shell command, byte for byte.
std::string capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string bodyOf(const std::string& answer) {
  const size_t split = answer.find("\r\n\r\n");
  return split == std::string::npos ? std::string() : answer.substr(split + 4);
}

// Waits until the process is really stopped, so nothing it reads after this is seen early.
void waitStopped(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = s.rfind(')');
    if (paren != std::string::npos && paren + 2 < s.size() && s[paren + 2] == 'T') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class TwinHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_ = makeTempDir("http");
    ASSERT_TRUE(twin_.start({QELO_SIM_PATH, "--clock", "real", "--serial", "stdio", "--kv-dir", kv_,
                             "--http", "127.0.0.1:0"}));
    for (int i = 0; i < 500 && !port_; ++i) {
      twin_.drain(20);
      port_ = harness::twinPorts(twin_.err()).http;
    }
    ASSERT_GT(port_, 0) << twin_.err();
    ASSERT_TRUE(twin_.waitForOutput("[ETH] HTTP JSON mode on port 80, endpoint /json\r\n", 10000));
  }
  void TearDown() override {
    twin_.signal(SIGCONT);
    twin_.signal(SIGTERM);
    twin_.wait(10000);
  }

  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }
  // curl's view of the answer: status line, headers and body as received.
  std::string curl(const std::string& args) {
    return capture("curl -s -i -g --max-time 10 " + args);
  }
  std::string py(const std::string& args) {
    return capture("python3 " + quote(kClientPy) + " " + args);
  }
  // Sends a line on the serial port and returns the next JSON line the twin writes there.
  std::string serialRequest(const std::string& line) {
    const size_t from = twin_.out().size();
    twin_.write(line + "\n");
    return nextSerialJson(from);
  }
  std::string nextSerialJson(size_t from) {
    for (int i = 0; i < 250; ++i) {
      size_t start = from;
      while (true) {
        const size_t end = twin_.out().find('\n', start);
        if (end == std::string::npos) break;
        const std::string l = twin_.out().substr(start, end - start);
        if (!l.empty() && (l[0] == '{' || l == "null")) return l;
        start = end + 1;
      }
      twin_.waitForOutput("\n\n\n", 20);  // pumps the pipe
    }
    return "<no reply>";
  }

  std::string kv_;
  Subprocess twin_;
  int port_ = 0;
};

TEST_F(TwinHttpTest, CurlPostOfASettingAnswersOk) {
  EXPECT_EQ(curl("-X POST -H 'Content-Type: application/json' --data-binary "
                 "'{\"Pressure1_SETPOINT\":2.5}' " +
                 url("/json")),
            ok200("{\"OK\":1}"));
  // The setting took effect: a report over the serial port shows it.
  EXPECT_EQ(serialRequest("{\"GET\":\"Pressure1_SETPOINT\"}"), "{\"Pressure1_SETPOINT\":2.5}");
}

TEST_F(TwinHttpTest, CurlGetFormsDispatchTheirCommand) {
  const std::string report = serialRequest("{\"GET\":\"INI_SETTINGS\"}");
  ASSERT_EQ(report.front(), '{') << report;
  const std::string targets[] = {
      "/json?cmd=%7B%22GET%22%3A%22INI_SETTINGS%22%7D",
      "/json?data=%7B%22GET%22%3A%22INI_SETTINGS%22%7D",
      "/json?json=%7B%22GET%22%3A%22INI_SETTINGS%22%7D",
      "/json?GET=INI_SETTINGS",
      "/json?anything={\"GET\":\"INI_SETTINGS\"}",
      "/jsonx?GET=INI_SETTINGS",
  };
  for (const auto& t : targets) EXPECT_EQ(curl(quote(url(t))), ok200(report)) << t;

  EXPECT_EQ(curl(quote(url("/json?STOP=1"))), ok200("{\"OK\":1}"));
  EXPECT_EQ(curl(quote(url("/json?Nope=1&GET=INI_SETTINGS"))), ok200("{\"OK\":1}"));
}

TEST_F(TwinHttpTest, CurlGetWithoutCommandReportsEverything) {
  for (const char* target : {"/json", "/json?"}) {
    const std::string answer = curl(quote(url(target)));
    ASSERT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n") << answer;
    const std::string body = bodyOf(answer);
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    auto doc = nlohmann::ordered_json::parse(body, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << body;
    EXPECT_EQ(doc.size(), 129u);
    EXPECT_EQ(doc.begin().key(), "StationID1");
  }
}

TEST_F(TwinHttpTest, CurlOptionsPreflightAsABrowserSendsIt) {
  EXPECT_EQ(curl("-X OPTIONS -H 'Origin: http://example.com' "
                 "-H 'Access-Control-Request-Method: POST' "
                 "-H 'Access-Control-Request-Headers: content-type' " +
                 url("/json")),
            kOptions204);
}

TEST_F(TwinHttpTest, CurlRequestsWithoutACommandAreRefused) {
  EXPECT_EQ(curl(quote(url("/api"))), badRequest400("no JSON command found"));
  EXPECT_EQ(curl(quote(url("/json?cmd=hello"))), badRequest400("no JSON command found"));
  EXPECT_EQ(curl("-X POST --data-binary 'STOP=1' " + url("/json")),
            badRequest400("no JSON command found"));
}

TEST_F(TwinHttpTest, PythonHttpClientSeesTheHeadersInOrder) {
  EXPECT_EQ(
      py("request " + std::to_string(port_) + " POST /json " + quote("{\"Flow2_SETPOINT\":40}")),
      "HTTP/1.1 200 OK\n"
      "Content-Type: application/json\n"
      "Cache-Control: no-store\n"
      "Access-Control-Allow-Origin: *\n"
      "Access-Control-Allow-Methods: GET, POST, OPTIONS\n"
      "Access-Control-Allow-Headers: Content-Type\n"
      "Content-Length: 8\n"
      "Connection: close\n"
      "\n"
      "{\"OK\":1}");
  const std::string answer =
      py("request " + std::to_string(port_) + " GET " + quote("/json?GET=Flow2_SETPOINT"));
  EXPECT_EQ(answer.substr(0, 16), "HTTP/1.1 200 OK\n");
  const std::string body = "\n\n{\"Flow2_SETPOINT\":40}";
  EXPECT_EQ(answer.substr(answer.size() - body.size()), body);
}

TEST_F(TwinHttpTest, PythonRequestOf1399BytesIsTakenAndOneMoreIsTooLarge) {
  auto requestOf = [](size_t size) {
    const std::string head = "POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
    const std::string tail = "\r\n\r\n{\"GET\":\"SystemID\"}";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
  };
  const std::string file = kv_ + "/request";
  for (size_t size : {1399u, 1400u}) {
    std::ofstream(file, std::ios::binary) << requestOf(size);
    const std::string answer = py("raw " + std::to_string(port_) + " " + quote(file));
    if (size == 1399) {
      EXPECT_EQ(answer, ok200("{\"SystemID\":\"\"}"));
    } else {
      EXPECT_EQ(answer, badRequest400("request too large"));
    }
  }
}

// An unfinished request is closed without an answer after 5 s; the controller scans on and
// serves the serial port meanwhile.
TEST_F(TwinHttpTest, StalledRequestIsClosedAfterFiveSecondsWhileScanningGoesOn) {
  Subprocess client;
  ASSERT_TRUE(client.start({"/usr/bin/env", "python3", kClientPy, "stall", std::to_string(port_)}));
  ASSERT_TRUE(client.waitForOutput("sent\n", 10000));
  EXPECT_EQ(serialRequest("{\"GET\":\"SystemID\"}"), "{\"SystemID\":\"\"}");
  EXPECT_EQ(client.out().find("closed"), std::string::npos);  // still open
  ASSERT_TRUE(client.waitForOutput("closed ", 30000));
  client.wait(5000);
  int ms = 0, bytes = -1;
  ASSERT_EQ(std::sscanf(client.out().c_str(), "sent\nclosed %d %d", &ms, &bytes), 2)
      << client.out();
  EXPECT_EQ(bytes, 0);
  // On the real clock only the lower bound is exact: the close cannot come before the limit,
  // but a loaded machine may deliver it late. The exact moment is shown on the virtual clock
  // (comms tests); here a connection that is never closed fails the wait above.
  EXPECT_GE(ms, 4800);
  EXPECT_EQ(curl(quote(url("/json?STOP=1"))), ok200("{\"OK\":1}"));
}

class PausedTwinTest : public TwinHttpTest {
 protected:
  // Connects and sends the request up to the last byte of its header end, and waits until the
  // twin has accepted the connection and read that much; resume() delivers the rest, after a
  // stop, with whatever was queued meanwhile, so both arrive within one scan.
  void sendHead(TcpClient& client, const std::string& request) {
    const size_t cut = request.find("\r\n\r\n") + 3;
    ASSERT_TRUE(client.connect(static_cast<uint16_t>(port_)));
    client.send(request.substr(0, cut));
    last_ = request.substr(cut);
    ASSERT_TRUE(client.waitServerRead()) << "the twin never read the request's head";
  }
  void stop() {
    twin_.signal(SIGSTOP);
    waitStopped(twin_.pid());
  }
  void pauseWithPartial(TcpClient& client, const std::string& request) {
    sendHead(client, request);
    stop();
  }
  void resume(TcpClient& client) {
    client.send(last_);
    twin_.signal(SIGCONT);
  }
  std::string answerOf(TcpClient& client) {
    for (int i = 0; i < 500 && !client.closed(); ++i) client.receiveAvailable(20);
    return client.received();
  }
  std::string last_;
};

TEST_F(PausedTwinTest, FullQueueIsAnsweredAndNoSerialLineIsLost) {
  TcpClient client;
  sendHead(client, "POST /json HTTP/1.1\r\n\r\n{\"GET\":\"SystemID\"}");
  const size_t from = twin_.out().size();
  // Far more lines than the queue holds: each scan the twin fills the queue from them before it
  // reads the network, so the queue is full there for as long as lines last (each line also
  // writes a record, which makes that long). The twin is stopped as soon as it has begun reading
  // them, and the request's end arrives after.
  const size_t kLines = 1000;
  std::string burst;
  for (size_t i = 0; i < kLines; ++i) {
    burst += "{\"PIDdt_SETPOINT\":250,\"GET\":\"PIDdt_SETPOINT\"}\n";
  }
  twin_.write(burst);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (twin_.unreadInput() == burst.size() && std::chrono::steady_clock::now() < until) {
  }
  stop();
  ASSERT_LT(twin_.unreadInput(), burst.size()) << "the twin never read its serial input";
  resume(client);
  EXPECT_EQ(answerOf(client), badRequest400("command queue full"));

  // Every serial request is answered. Each line writes a store record, so on a loaded machine
  // the thousand take a while: the wait is bounded generously, it times nothing.
  const auto answered = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < answered) {
    size_t count = 0;
    for (size_t p = twin_.out().find("PIDdt_SETPOINT", from); p != std::string::npos;
         p = twin_.out().find("PIDdt_SETPOINT", p + 1)) {
      ++count;
    }
    if (count >= kLines) break;
    twin_.waitForOutput("\n\n\n", 20);
  }
  size_t count = 0;
  for (size_t p = twin_.out().find("{\"PIDdt_SETPOINT\":", from); p != std::string::npos;
       p = twin_.out().find("{\"PIDdt_SETPOINT\":", p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, kLines);
}

TEST_F(PausedTwinTest, HttpClientGetsItsOwnReplyWhenASerialLineCameFirst) {
  // A stop that lands after the twin read its serial port and before it read the network, in
  // the same scan, lets the request's end be read first, and the case is not made: the serial
  // port then shows the request's reply first. Such a run is tried again.
  const std::string serialReply = "{\"SystemID\":\"\"}";
  for (int attempt = 0; attempt < 5; ++attempt) {
    TcpClient client;
    pauseWithPartial(client, "POST /json HTTP/1.1\r\n\r\n{\"GET\":\"PIDdt_SETPOINT\"}");
    const size_t from = twin_.out().size();
    twin_.write("{\"GET\":\"SystemID\"}\n");
    resume(client);
    const std::string answer = answerOf(client);
    const std::string own = bodyOf(answer);
    ASSERT_EQ(own.rfind("{\"PIDdt_SETPOINT\":", 0), 0u) << answer;
    ASSERT_EQ(answer, ok200(own));
    const std::string first = nextSerialJson(from);
    if (first == own) {
      // Wait for the serial line's reply, so that the next try starts after it.
      const size_t after = twin_.out().find(own + "\n", from) + own.size() + 1;
      ASSERT_EQ(nextSerialJson(after), serialReply);
      continue;
    }
    // The serial port got both replies, the serial line's first.
    EXPECT_EQ(first, serialReply);
    twin_.waitForOutput(own + "\n", 5000);
    EXPECT_NE(twin_.out().find(serialReply + "\n" + own + "\n", from), std::string::npos);
    return;
  }
  FAIL() << "the request's end was read before the serial line in every try";
}

}  // namespace
}  // namespace qtest

namespace qtest {
namespace {

TEST(TwinHttpOption, MalformedAddressesAreRefused) {
  for (const char* bad :
       {"127.0.0.1", "127.0.0.1:", ":8080", "127.0.0.1:70000", "127.0.0.1:-1", "127.0.0.1:80x"}) {
    Subprocess p;
    ASSERT_TRUE(p.start({QELO_SIM_PATH, "--http", bad}));
    EXPECT_EQ(p.wait(10000), 2) << bad;
    EXPECT_NE(p.err().find("--http"), std::string::npos) << p.err();
  }
}

TEST(TwinHttpOption, HelpDescribesIt) {
  Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--help"}));
  EXPECT_EQ(p.wait(10000), 0);
  EXPECT_NE(p.out().find("--http ADDR:PORT"), std::string::npos);
}

}  // namespace
}  // namespace qtest
