// The intake and the endpoint as the scan cycle drives them.
#include "support/harness.h"
#include "support/http_support.h"

#include "core/process_image.h"
#include "platform/host/network.h"

namespace qtest {
namespace {

class SpineTest : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ::host::mapControllerPort(80, {"127.0.0.1", 0});
    powerUp();
    port_ = ::host::boundHostPort(80);
    ASSERT_NE(port_, 0);
  }
  uint16_t port_ = 0;
};

TEST_F(SpineTest, StartUpAnnouncesTheEndpointOnTheSerialPort) {
  EXPECT_NE(takeSerial().find("[ETH] HTTP JSON mode on port 80, endpoint /json\r\n"),
            std::string::npos);
  EXPECT_EQ(::host::controllerAddress(), "192.168.1.152");
}

// Every line queued in one scan is dispatched in that scan, and the HTTP request among them
// is answered in it too.
TEST_F(SpineTest, QueuedLinesAndTheHttpRequestAreAllHandledInOneScan) {
  TcpClient client;
  ASSERT_TRUE(client.connect(port_));
  scan();  // accept
  client.send("POST /json HTTP/1.1\r\n\r\n{\"Flow1_SETPOINT\":30}");
  send("{\"Flow2_SETPOINT\":31}\n{\"Flow3_SETPOINT\":32}\n");
  scan();  // intake, every line through the dispatcher, and the answer: this one scan
  EXPECT_EQ(Flow_SETPOINT[0], 30.0);
  EXPECT_EQ(Flow_SETPOINT[1], 31.0);
  EXPECT_EQ(Flow_SETPOINT[2], 32.0);
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(client.received(), ok200("{\"OK\":1}"));
}

}  // namespace
}  // namespace qtest
