// A watchdog restart closes the controller's connections and brings the endpoint back on the
// same host port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/network.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"
#include "support/harness.h"
#include "support/http_support.h"
#include "twin/run/firmware.h"
#include "twin/run/runner.h"

namespace qtest {
namespace {

// Binding a throwaway socket with the port left at zero makes the kernel pick an unused loopback
// port, and getsockname reads the number back. The socket is closed before returning, so the
// endpoint can bind the same number afterwards.
uint16_t freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(EndpointRestart, WatchdogRestartClosesConnectionsAndServesAgainOnTheSamePort) {
  ::host::setClockMode(::host::ClockMode::Virtual);
  auto serial = std::make_shared<::host::MemorySerial>();
  ::host::setSerialBackend(serial);
  ::host::setKvDirectory(makeTempDir("restart-http"));
  // A concrete port is chosen up front so that the same number can be expected both before and
  // after the restart.
  const uint16_t port = freeLoopbackPort();
  ::host::mapControllerPort(80, {"127.0.0.1", port});

  std::string error;
  auto fw = twin::loadFirmwareModule(QELO_FW_MODULE_PATH, &error);
  ASSERT_TRUE(fw) << error;
  twin::RunnerOptions opt;
  opt.clock = ::host::ClockMode::Virtual;
  opt.scanMs = 10;
  twin::Runner runner(*fw, opt);
  runner.start();
  ASSERT_EQ(::host::boundHostPort(80), port);

  TcpClient waiting;
  ASSERT_TRUE(waiting.connect(port));
  runner.scan();  // accepted; its request never comes
  fw->contract()->setReboot(1);
  // At 10 ms a scan, 2000 scans cover 20 s of virtual time, more than the 15000 ms watchdog
  // timeout that power_up_test.cpp expects. The bound also ends the loop if no restart comes.
  for (int i = 0; i < 2000 && runner.restarts() == 0; ++i) runner.scan();
  ASSERT_EQ(runner.restarts(), 1);

  EXPECT_TRUE(waiting.closed());
  EXPECT_EQ(::host::boundHostPort(80), port);
  TcpClient client;
  ASSERT_TRUE(client.connect(port));
  // This scan lets the restarted endpoint accept the connection before the request is sent.
  runner.scan();
  client.send("GET /json?STOP=1 HTTP/1.1\r\n\r\n");
  for (int i = 0; i < 50 && !client.closed(); ++i) runner.scan();
  EXPECT_EQ(client.received(), ok200("{\"OK\":1}"));
}

}  // namespace
}  // namespace qtest
