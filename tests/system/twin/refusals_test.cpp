// What qelo-sim refuses rather than run without (a settings store it cannot write, an HTTP
// address it cannot serve), and a store write that fails while it runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/http_support.h"
#include "support/subprocess.h"
#include "support/twin_process.h"

namespace {

using qtest::Subprocess;

// A loopback listener held for the test's lifetime, so its port is busy; port 0 takes any.
struct BusyPort {
  // Another twin of a parallel test may hold the port for a moment and then let it go, which
  // would leave it free for the twin under test: wait a while to hold it here. A connection of an
  // earlier twin on that port may linger in TIME_WAIT for a minute; the twin binds over it
  // (SO_REUSEADDR), so the holder here must too, or it would give up while the port is free.
  explicit BusyPort(uint16_t wanted) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(wanted);
    bool bound = false;
    for (int i = 0; i < 200 && !bound; ++i) {
      bound = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
      if (!bound) usleep(50 * 1000);
    }
    if (!bound || listen(fd, 1) != 0) return;
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~BusyPort() { close(fd); }
  int fd = -1;
  uint16_t port = 0;  // 0: not held here (someone else may hold it)
};

std::vector<std::string> twinArgs(const std::string& kv, std::vector<std::string> extra) {
  std::vector<std::string> argv = {QELO_SIM_PATH, "--clock",   "virtual", "--speed",
                                   "0",           "--run-for", "100",     "--serial",
                                   "none",        "--kv-dir",  kv};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

void expectRefused(const std::vector<std::string>& argv, const std::string& message) {
  Subprocess p;
  ASSERT_TRUE(p.start(argv));
  EXPECT_EQ(p.wait(20000), 2) << message << "\n" << p.err();
  EXPECT_NE(p.err().find("qelo-sim: " + message), std::string::npos) << message << "\n" << p.err();
  EXPECT_EQ(p.err().find("controller starting"), std::string::npos) << p.err();
}

TEST(StoreAtStartUp, AStoreThatCannotBeCreatedOrWrittenStopsTheTwin) {
  const std::string dir = qtest::makeTempDir("store");
  std::ofstream(dir + "/plain") << "a file, not a folder\n";
  expectRefused(twinArgs(dir + "/plain/kv", {}),
                "cannot create the settings store directory " + dir + "/plain/kv: Not a directory");

  // Permissions do not stop root; sysfs refuses new files to everyone.
  std::string readOnly = dir + "/read-only";
  if (geteuid() == 0) {
    readOnly = "/sys";
  } else {
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
  }
  struct stat st;
  if (stat(readOnly.c_str(), &st) != 0) GTEST_SKIP() << "no folder that refuses writes";
  expectRefused(twinArgs(readOnly, {}),
                "cannot write to the settings store directory " + readOnly + ": ");
}

TEST(StoreAtStartUp, AMissingStoreDirectoryIsCreated) {
  const std::string kv = qtest::makeTempDir("store") + "/new";
  Subprocess p;
  ASSERT_TRUE(p.start(twinArgs(kv, {"--http", "127.0.0.1:0"})));
  EXPECT_EQ(p.wait(20000), 0) << p.err();
  EXPECT_TRUE(std::filesystem::is_directory(kv));
  EXPECT_TRUE(std::filesystem::is_empty(kv)) << "the trial record is removed";
}

// The firmware ignores a failed save, as on the controller; the twin says so and counts it.
TEST(StoreWhileRunning, AFailedWriteIsLoggedCountedAndTheControllerCarriesOn) {
  const std::string kv = qtest::makeTempDir("store") + "/kv";
  Subprocess p;
  ASSERT_TRUE(
      p.start({QELO_SIM_PATH, "--clock", "virtual", "--speed", "5", "--serial", "stdio", "--http",
               "127.0.0.1:0", "--control-port", "0", "--kv-dir", kv, "--no-progress"}));
  ASSERT_TRUE(p.waitForError("controller starting", 10000)) << p.err();
  const uint16_t control = static_cast<uint16_t>(harness::twinPorts(p.err()).control);
  ASSERT_GT(control, 0) << p.err();

  // The store's folder is replaced by a plain file while the twin runs.
  std::filesystem::remove_all(kv);
  std::ofstream(kv) << "in the way\n";
  p.write("{\"Pressure1_SETPOINT\":33}\n{\"GET\":\"Pressure1_SETPOINT\"}\n");
  EXPECT_TRUE(p.waitForOutput("{\"Pressure1_SETPOINT\":33}", 20000)) << p.out() << p.err();
  EXPECT_TRUE(p.waitForError(
      "settings store: cannot write \"Pressure1_SETPOINT\" in " + kv + ": Not a directory", 10000))
      << p.err();

  const auto state = nlohmann::json::parse(
      qtest::httpBody(qtest::httpRequest(control, "GET", "/state")), nullptr, false);
  ASSERT_TRUE(state.is_object()) << p.err();
  EXPECT_EQ(state["store_write_failures"], 1);
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(10000), 0) << p.err();
}

TEST(HttpAddress, AnExplicitAddressThatCannotBeServedStopsTheTwin) {
  const std::string kv = qtest::makeTempDir("http") + "/kv";
  BusyPort busy(0);
  ASSERT_NE(busy.port, 0);
  const std::string taken = "127.0.0.1:" + std::to_string(busy.port);
  expectRefused(twinArgs(kv, {"--http", taken}),
                "--http " + taken +
                    ": cannot serve the controller's HTTP port there: Address already in use");
  // An address this host does not have; a scenario run is held to it too.
  const std::string dir = qtest::makeTempDir("http");
  std::ofstream(dir + "/run.yaml") << "end: 1s\nevents: []\n";
  expectRefused(twinArgs(kv, {"--http", "192.0.2.1:8080", "--scenario", dir + "/run.yaml"}),
                "--http 192.0.2.1:8080: cannot serve the controller's HTTP port there: Cannot "
                "assign requested address");
}

// Only the default address gives way, to a free port, and says how to choose one; scenario
// runs keep running too.
TEST(HttpAddress, TheDefaultAddressBusyFallsBackToAFreePort) {
  BusyPort busy(8080);  // if another program holds it already, it is busy all the same
  const std::string dir = qtest::makeTempDir("http");
  std::ofstream(dir + "/run.yaml") << "end: 1s\nevents: []\n";
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--scenario", dir + "/run.yaml"}}) {
    Subprocess p;
    ASSERT_TRUE(p.start(twinArgs(dir + "/kv", extra)));
    EXPECT_EQ(p.wait(30000), 0) << p.err();
    EXPECT_NE(
        p.err().find("[twin] the default port 8080 of 127.0.0.1 cannot be served (Address already "
                     "in use)"),
        std::string::npos)
        << p.err();
    EXPECT_NE(p.err().find("pick one with --http ADDR:PORT"), std::string::npos) << p.err();
    const int http = harness::twinPorts(p.err()).http;
    ASSERT_GT(http, 0) << p.err();
    EXPECT_NE(http, 8080) << p.err();
  }
}

}  // namespace
