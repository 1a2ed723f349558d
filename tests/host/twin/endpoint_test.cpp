// The twin's control endpoint and the serial port the twin injects lines into.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "hostnet/loopback_http.h"
#include "platform/host/serial.h"
#include "sim/expansion/chain.h"
#include "support/harness.h"
#include "support/http_support.h"
#include "sim/machine/machine.h"
#include "twin/endpoint/control_endpoint.h"
#include "twin/run/injecting_serial.h"

namespace {

// Tests the twin's control endpoint in two ways: calling respond() directly for routing, refusals
// and actions, and sending real requests over loopback sockets for message framing, size limits
// and served files. Resets, power cycles and sent lines land in a target that only records them,
// while module, sensor and set actions change the shared simulated machine, so the fixture wires
// the plant before each test and unwires it afterwards. Socket requests get their answer only
// while poll() runs, so the helper alternates polling and reading on one thread. The final test
// covers a serial port that merges injected lines with the host's bytes.
struct FakeTarget : twin::ActionTarget {
  void sendLine(const std::string& line) override { lines.push_back(line); }
  void powerCycle(uint64_t offMs) override { cycles.push_back(offMs); }
  void resetController() override { ++resets; }
  std::vector<std::string> lines;
  // Off times in milliseconds, in call order, so comparing the whole vector also catches an extra
  // or a missing cycle.
  std::vector<uint64_t> cycles;
  int resets = 0;
};

class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    // The machine outlives each test, so the default layout is put back before the plant is wired
    // to it.
    sim::machine().chain().setLayout(sim::defaultExpansionLayout());
    sim::machine().wirePlant(sim::PlantParams());
  }
  void TearDown() override { sim::machine().unwirePlant(); }

  // "HTTP/1.1 " takes nine characters, so the code is characters 9 to 11. An empty reply makes
  // substr throw, which is why the socket tests compare prefixes from position 0 instead.
  static int status(const std::string& reply) { return std::stoi(reply.substr(9, 3)); }
  // Needs a reply that holds the blank line ending the headers; the 4 skips its CR LF CR LF.
  static std::string body(const std::string& reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
  }

  FakeTarget target_;
  // Declared after target_, so the target is built first and destroyed last. The callback's fixed
  // JSON is what the GET /state checks look for.
  twin::ControlEndpoint ep_{target_, [] { return nlohmann::json{{"state", 1}}; }};
};

// A known path with the wrong method gives 405 and an unknown path 404. A body that does not
// parse, is no object, names an unknown action or holds an unusable value gives 400. Refusals must
// carry JSON too.
TEST_F(Endpoint, RoutesAndRefusals) {
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
  } cases[] = {
      {"GET", "/state", "", 200},
      {"POST", "/state", "", 405},
      {"GET", "/action", "", 405},
      {"POST", "/action", "{not json", 400},
      {"POST", "/action", "[1,2]", 400},
      {"POST", "/action", R"({"do":"fly"})", 400},
      {"POST", "/action", R"({"do":"module_out","position":4})", 400},  // nothing fitted there
      {"POST", "/power-cycle", R"({"do":"reset"})", 400},
      {"POST", "/power-cycle", R"({"off":"soon"})", 400},
      {"GET", "/nothing", "", 404},
  };
  for (const auto& c : cases) {
    const std::string reply = ep_.respond(c.method, c.path, c.body);
    EXPECT_EQ(status(reply), c.status) << c.method << " " << c.path << " " << c.body;
    EXPECT_TRUE(nlohmann::json::accept(body(reply))) << reply;
  }
  // The two refused power-cycle bodies must have had no effect: "soon" does not fall back to a
  // default off time, and a "do" key on this path does not reset the controller.
  EXPECT_TRUE(target_.cycles.empty());
  EXPECT_EQ(target_.resets, 0);
}

TEST_F(Endpoint, ActionsReachTheMachine) {
  EXPECT_EQ(status(ep_.respond("POST", "/action", R"({"do":"module_out","position":0})")), 200);
  // Module positions count from 0 in the request as in the chain, whereas stations count from 1 in
  // the request and from 0 in the plant.
  EXPECT_FALSE(sim::machine().chain().present(0));
  EXPECT_EQ(status(ep_.respond("POST", "/action", R"({"do":"module_in","position":0})")), 200);
  EXPECT_TRUE(sim::machine().chain().present(0));

  EXPECT_EQ(
      status(ep_.respond(
          "POST", "/action",
          R"({"do":"sensor","station":2,"sensor":"pressure","state":"stuck","counts":17000})")),
      200);
  sim::Machine* m = &sim::machine();
  // Station 2's pressure arrives at input 1 of the analog module at position 0. Reading 17000
  // there shows that the stuck value travels through the simulated module and is not merely
  // stored.
  EXPECT_EQ(sim::machine().chain().analog(0)->inputCode(1), 17000);
  EXPECT_EQ(m->plant().station(1).pressureSensor.fault(), sim::SensorFault::Stuck);

  EXPECT_EQ(status(ep_.respond("POST", "/action", R"({"do":"set","station":4,"supply_ml":100})")),
            200);
  EXPECT_EQ(m->plant().station(3).fluid.state().supplyMl, 100.0);
  // Input 3 of the digital module at position 3 follows station 4's supply, so lowering the volume
  // alone must change the level.
  EXPECT_FALSE(sim::machine().chain().digital(3)->inputLevel(3)) << "the supply float drops";

  EXPECT_EQ(status(ep_.respond("POST", "/action", R"({"send":"{\"GET\":\"ALL\"}"})")), 200);
  ASSERT_EQ(target_.lines.size(), 1u);
  // The command is a JSON string inside JSON: one layer of escaping is removed, and the target
  // gets the line without a line end.
  EXPECT_EQ(target_.lines[0], R"({"GET":"ALL"})");
  EXPECT_EQ(status(ep_.respond("POST", "/power-cycle", "")), 200);
  EXPECT_EQ(status(ep_.respond("POST", "/power-cycle", R"({"off":"2s"})")), 200);
  // An empty body means the default of 1000 ms; "2s" is converted to 2000.
  EXPECT_EQ(target_.cycles, (std::vector<uint64_t>{1000, 2000}));
}

std::string request(int port, const std::string& raw, Endpoint* self, twin::ControlEndpoint& ep) {
  (void)self;
  // The endpoint is polled between reads on this thread: the shared client connects and sends,
  // the reading is done here.
  std::string why;
  const int fd = hostnet::connectLoopback(port, &why);
  if (fd < 0) return "";
  hostnet::sendAll(fd, raw, &why);
  // Closes only the sending side, so the server sees the end of the input and can stop waiting for
  // a short body, while the reply can still be read.
  shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[4096];
  // recv gives up after 20 ms so that poll() runs again; 500 rounds bound the wait at about 10 s.
  timeval tv{0, 20000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (int i = 0; i < 500; ++i) {
    ep.poll();
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) reply.append(buf, n);
    // Zero means the server closed, which ends the reply. A timeout returns -1, adds nothing and
    // goes round again.
    if (n == 0) break;
  }
  close(fd);
  return reply;
}

TEST_F(Endpoint, ServesHttpOnLoopbackOnly) {
  std::string error;
  EXPECT_FALSE(ep_.open(0, &error, "0.0.0.0"));
  EXPECT_NE(error.find("loopback"), std::string::npos);
  ASSERT_TRUE(ep_.open(0, &error)) << error;
  ASSERT_GT(ep_.port(), 0);

  std::string reply = request(ep_.port(), "GET /state HTTP/1.1\r\nHost: x\r\n\r\n", this, ep_);
  EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << reply;
  EXPECT_NE(reply.find(R"({"state":1})"), std::string::npos);

  const std::string body = R"({"do":"reset"})";
  reply = request(
      ep_.port(),
      "POST /action HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
      this, ep_);
  EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << reply;
  EXPECT_EQ(target_.resets, 1);

  // A body shorter than announced, from a client that has finished sending.
  reply = request(ep_.port(), "POST /action HTTP/1.1\r\nContent-Length: 50\r\n\r\n{}", this, ep_);
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 400") << reply;
  // Oversized requests are refused, not buffered without end.
  reply = request(ep_.port(), "POST /action HTTP/1.1\r\nContent-Length: 999999\r\n\r\n", this, ep_);
  // Only headers were sent, so the announced length alone must cause the refusal.
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 413") << reply;
  reply = request(ep_.port(), std::string(70000, 'x'), this, ep_);
  // These bytes never finish a header, so here the count of received bytes has to trigger it:
  // 70000 is above the limit of 65536.
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 413") << reply;
  EXPECT_EQ(target_.resets, 1);
}

// The server's threads only carry requests: the answer is made on the thread that polls, so
// the machine is touched between scans only.
TEST_F(Endpoint, RequestsAreAnsweredOnThePollingThread) {
  // A default id matches no running thread, so the final comparison also fails if the callback
  // never ran.
  std::thread::id answeredOn;
  twin::ControlEndpoint ep(target_, [&answeredOn] {
    answeredOn = std::this_thread::get_id();
    return nlohmann::json{{"state", 2}};
  });
  std::string error;
  ASSERT_TRUE(ep.open(0, &error)) << error;
  qtest::TcpClient client;
  ASSERT_TRUE(client.connect(static_cast<uint16_t>(ep.port())));
  client.send("GET /state HTTP/1.1\r\nHost: x\r\n\r\n");
  // Nothing polls during these 200 ms, so an answer now could only come from a server thread.
  EXPECT_EQ(client.receiveAvailable(200), "") << "answered before the runner polled";
  for (int i = 0; i < 500 && !client.closed(); ++i) {
    ep.poll();
    client.receiveAvailable(20);
  }
  EXPECT_EQ(client.received().substr(0, 15), "HTTP/1.1 200 OK") << client.received();
  EXPECT_NE(client.received().find(R"({"state":2})"), std::string::npos);
  EXPECT_EQ(answeredOn, std::this_thread::get_id());
}

TEST_F(Endpoint, ServesTheFilesOfAFolder) {
  std::string error;
  // A missing folder is refused at once, with its path in the error, rather than showing up later
  // as 404s.
  EXPECT_FALSE(ep_.serveFiles("/nonexistent/panel", &error));
  EXPECT_NE(error.find("/nonexistent/panel"), std::string::npos);

  const std::string dir = qtest::makeTempDir("panel");
  std::ofstream(dir + "/index.html") << "<h1>panel</h1>\n";
  std::ofstream(dir + "/app.js") << "let x = 1;\n";
  ASSERT_TRUE(ep_.serveFiles(dir, &error)) << error;
  ASSERT_TRUE(ep_.open(0, &error)) << error;

  // "/" must resolve to index.html and be sent with an HTML type.
  std::string reply = request(ep_.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n", this, ep_);
  EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << reply;
  EXPECT_NE(reply.find("text/html"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<h1>panel</h1>"), std::string::npos) << reply;
  reply = request(ep_.port(), "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n", this, ep_);
  EXPECT_NE(reply.find("let x = 1;"), std::string::npos) << reply;
  // The routes stay; nothing outside the folder is served.
  reply = request(ep_.port(), "GET /state HTTP/1.1\r\nHost: x\r\n\r\n", this, ep_);
  EXPECT_NE(reply.find(R"({"state":1})"), std::string::npos) << reply;
  // Sent as raw text because many HTTP clients would resolve the ".." before sending. "root:"
  // would appear if the password file were served.
  reply = request(ep_.port(), "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", this, ep_);
  EXPECT_EQ(reply.find("root:"), std::string::npos) << reply;
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 404") << reply;
}

std::string readFile(const std::string& path) {
  // Binary mode and stream buffer iterators keep every byte, whitespace included. A file that
  // cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The controller endpoint's OpenAPI document and its rendered reference, over the real HTTP
// server: the committed files byte for byte, the page with Redoc's browser build beside it.
TEST_F(Endpoint, ServesTheApiReference) {
  std::string error;
  ASSERT_TRUE(ep_.open(0, &error)) << error;
  const std::string docs = std::string(QELO_SOURCE_DIR) + "/docs/";
  for (const char* doc : {"openapi.json", "protocol.schema.json"}) {
    const std::string reply =
        request(ep_.port(), std::string("GET /") + doc + " HTTP/1.1\r\nHost: x\r\n\r\n", this, ep_);
    ASSERT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << doc << reply.substr(0, 300);
    EXPECT_NE(reply.find("Content-Type: application/json"), std::string::npos) << doc;
    EXPECT_EQ(body(reply), readFile(docs + doc)) << doc;
  }
  const std::string page = request(ep_.port(), "GET /api/ HTTP/1.1\r\nHost: x\r\n\r\n", this, ep_);
  ASSERT_EQ(page.substr(0, 15), "HTTP/1.1 200 OK") << page.substr(0, 300);
  EXPECT_NE(page.find("text/html"), std::string::npos);
  EXPECT_NE(page.find(R"(<redoc spec-url="/openapi.json")"), std::string::npos) << page;
  EXPECT_NE(page.find(R"(<script src="/api/redoc.standalone.js">)"), std::string::npos) << page;
  const std::string lib =
      request(ep_.port(), "GET /api/redoc.standalone.js HTTP/1.1\r\nHost: x\r\n\r\n", this, ep_);
  ASSERT_EQ(lib.substr(0, 15), "HTTP/1.1 200 OK")
      << lib.substr(0, 300) << "\n(install it: bash tools/install-deps.sh)";
  EXPECT_NE(lib.find("text/javascript"), std::string::npos);
  // The size floor tells the real library from a short placeholder or an error text.
  EXPECT_GT(body(lib).size(), 100000u) << "Redoc's browser build";
}

// A missing file is a 404 that says what to install, never an empty page.
TEST_F(Endpoint, AMissingApiFileSaysWhatToInstall) {
  const std::string dir = qtest::makeTempDir("api");
  // Neither folder exists inside the new temporary directory, so the files are missing whatever is
  // installed on the host.
  ep_.serveApiFrom({dir + "/docs", dir + "/page"});
  const std::string reply = ep_.respond("GET", "/api/redoc.standalone.js", "");
  EXPECT_EQ(status(reply), 404) << reply;
  EXPECT_NE(body(reply).find("npm ci"), std::string::npos) << reply;
  EXPECT_EQ(status(ep_.respond("GET", "/openapi.json", "")), 404);
  // Only GET and HEAD reach the files; other paths under /api/ are not files.
  EXPECT_EQ(status(ep_.respond("POST", "/openapi.json", "")), 404);
  EXPECT_EQ(status(ep_.respond("GET", "/api/../../etc/passwd", "")), 404);
}

TEST(InjectingSerial, AnInjectedLineArrivesWholeBetweenTheHostsBytes) {
  auto host = std::make_shared<host::MemorySerial>();
  host->setOpen(false);
  twin::InjectingSerial port(host);
  EXPECT_FALSE(port.isOpen());
  port.inject("{\"a\":1}\n");
  EXPECT_FALSE(port.isOpen()) << "the twin's own lines do not make a host";
  // Seven characters of JSON plus the newline.
  EXPECT_EQ(port.available(), 8);
  std::string got;
  // Taking one byte puts the port in the middle of the injected line. The host's bytes must then
  // wait for its newline, or both lines would be garbled.
  got += static_cast<char>(port.readByte());  // the injected line has begun
  host->setOpen(true);
  host->inject("HOST\n");
  while (port.available() > 0) got += static_cast<char>(port.readByte());
  EXPECT_EQ(got, "{\"a\":1}\nHOST\n");
  EXPECT_EQ(port.readByte(), -1);
  port.writeBytes(reinterpret_cast<const uint8_t*>("out"), 3);
  EXPECT_EQ(host->takeOutput(), "out");
}

}  // namespace
