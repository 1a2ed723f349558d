// The driver's hold on the virtual clock: the protocol on its own, then through qelo-sim with the
// controller taking a command while the clock stands.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/harness.h"
#include "support/http_support.h"
#include "support/subprocess.h"
#include "support/twin_process.h"
#include "twin/run/clock_hold.h"

namespace {

// Polls until the hold has taken the driver (it looks for one every few scans only).
void pollUntilHeld(twin::ClockHold& hold, uint64_t now) {
  for (int i = 0; i < 1000 && !hold.held(); ++i) hold.poll(now);
}

TEST(ClockHold, HoldsOnEachTimeInTurnAndAnswersOnceThere) {
  twin::ClockHold hold;
  std::string why;
  ASSERT_TRUE(hold.open(0, &why)) << why;
  qtest::TcpClient driver;
  ASSERT_TRUE(driver.connect(static_cast<uint16_t>(hold.port())));
  driver.send("1500\n2500\n");
  driver.receiveAvailable(50);
  pollUntilHeld(hold, 1000);
  ASSERT_TRUE(hold.held());
  EXPECT_EQ(hold.holdMs(), 1500u);
  EXPECT_FALSE(hold.standing(1499));
  hold.poll(1499);
  EXPECT_EQ(driver.receiveAvailable(50), "");  // not there yet
  hold.poll(1500);
  EXPECT_EQ(driver.receiveAvailable(200), "1500\n");
  // Answered: the next time queued is the hold now.
  EXPECT_EQ(hold.holdMs(), 2500u);
  hold.poll(2500);
  EXPECT_EQ(driver.receiveAvailable(200), "2500\n");
  // With nothing more from the driver the clock stands on the last time.
  hold.poll(2500);
  EXPECT_TRUE(hold.standing(2500));
  EXPECT_EQ(hold.holdMs(), 2500u);
  // A time already passed holds where the clock stands, and says where.
  driver.send("100\n");
  driver.receiveAvailable(50);
  hold.poll(2500);
  hold.poll(2500);
  EXPECT_EQ(driver.receiveAvailable(200), "2500\n");
  // A driver that goes lifts the hold.
  driver.close();
  for (int i = 0; i < 100 && hold.held(); ++i) hold.poll(2500);
  EXPECT_FALSE(hold.held());
}

TEST(ClockHold, DropsADriverThatWritesNoTime) {
  for (const char* line : {"12ms\n", "-5\n", "\n", "123456789012345678901234567890123456\n"}) {
    twin::ClockHold hold;
    std::string why;
    ASSERT_TRUE(hold.open(0, &why)) << why;
    qtest::TcpClient driver;
    ASSERT_TRUE(driver.connect(static_cast<uint16_t>(hold.port())));
    driver.send("1000\n");
    driver.receiveAvailable(50);
    pollUntilHeld(hold, 0);
    ASSERT_TRUE(hold.held());
    hold.poll(1000);
    driver.send(line);
    driver.receiveAvailable(50);
    hold.poll(1000);
    EXPECT_FALSE(hold.held()) << line;
    driver.receiveAvailable(200);
    EXPECT_TRUE(driver.closed()) << line;
  }
}

uint64_t controllerMs(int controlPort) {
  const std::string body = qtest::httpBody(qtest::httpRequest(controlPort, "GET", "/state"));
  return nlohmann::json::parse(body)["controller_ms"].get<uint64_t>();
}

// Everything the hold has written once it has written `count` lines.
std::string lines(qtest::TcpClient& c, size_t count) {
  for (int waited = 0; waited < 30000; waited += 50) {
    const std::string& got = c.received();
    if (static_cast<size_t>(std::count(got.begin(), got.end(), '\n')) >= count) break;
    c.receiveAvailable(50);
  }
  return c.received();
}

TEST(ClockHold, TheTwinStandsStillWhileTheControllerTakesACommand) {
  const std::string dir = qtest::makeTempDir("clock-hold");
  qtest::Subprocess sim;
  ASSERT_TRUE(sim.start({QELO_SIM_PATH, "--clock", "virtual", "--speed", "0", "--scan-ms", "10",
                         "--hold-port", "0", "--control-port", "0", "--http", "127.0.0.1:0",
                         "--kv-dir", dir + "/kv", "--no-progress"}));
  ASSERT_TRUE(sim.waitForError("is served on", 30000)) << sim.err();
  const int holdPort = harness::twinPorts(sim.err()).hold;
  const int controlPort = harness::twinPorts(sim.err()).control;
  ASSERT_GT(holdPort, 0);
  ASSERT_GT(controlPort, 0);

  qtest::TcpClient driver;
  ASSERT_TRUE(driver.connect(static_cast<uint16_t>(holdPort)));
  driver.send("0\n");
  const uint64_t t0 = std::stoull(lines(driver, 1));
  EXPECT_EQ(controllerMs(controlPort), t0);
  // Standing: the controller answers a command, and the clock has not moved for it.
  sim.write("{\"GET\":\"SystemID\"}\n");
  ASSERT_TRUE(sim.waitForOutput("{\"SystemID\"", 30000)) << sim.out();
  EXPECT_EQ(controllerMs(controlPort), t0);
  // One controller minute on, to the millisecond.
  const uint64_t t1 = t0 + 60000;
  driver.send(std::to_string(t1) + "\n");
  EXPECT_EQ(lines(driver, 2), std::to_string(t0) + "\n" + std::to_string(t1) + "\n");
  EXPECT_EQ(controllerMs(controlPort), t1);
  // Without the driver the clock runs free again.
  driver.close();
  uint64_t now = t1;
  for (int i = 0; i < 200 && now == t1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = controllerMs(controlPort);
  }
  EXPECT_GT(now, t1);
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(30000), 0) << sim.err();
}

// A driver that connects and writes its first time only later (after the twin has taken the
// connection) holds the clock all the same.
TEST(ClockHold, ADriverThatWritesAfterConnectingIsAnswered) {
  const std::string dir = qtest::makeTempDir("clock-hold-late");
  qtest::Subprocess sim;
  ASSERT_TRUE(sim.start({QELO_SIM_PATH, "--clock", "virtual", "--speed", "0", "--scan-ms", "10",
                         "--hold-port", "0", "--serial", "none", "--http", "127.0.0.1:0",
                         "--kv-dir", dir + "/kv", "--no-progress"}));
  ASSERT_TRUE(sim.waitForError("is served on", 30000)) << sim.err();
  const int holdPort = harness::twinPorts(sim.err()).hold;
  ASSERT_GT(holdPort, 0);
  qtest::TcpClient driver;
  ASSERT_TRUE(driver.connect(static_cast<uint16_t>(holdPort)));
  // The free-running twin takes a waiting connection within a few scans, well inside this.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  driver.send("0\n");
  const std::string answer = lines(driver, 1);
  ASSERT_FALSE(answer.empty()) << "the hold never answered";
  EXPECT_GT(std::stoull(answer), 0u);
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(30000), 0) << sim.err();
}

TEST(ClockHold, NeedsTheVirtualClock) {
  const std::string dir = qtest::makeTempDir("clock-hold-real");
  qtest::Subprocess sim;
  ASSERT_TRUE(sim.start({QELO_SIM_PATH, "--hold-port", "0", "--kv-dir", dir + "/kv", "--http",
                         "127.0.0.1:0", "--serial", "none"}));
  EXPECT_EQ(sim.wait(30000), 2);
  EXPECT_NE(sim.err().find("--hold-port holds the virtual clock: give --clock virtual"),
            std::string::npos)
      << sim.err();
}

}  // namespace
