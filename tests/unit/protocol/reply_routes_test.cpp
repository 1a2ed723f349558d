// Where replies go besides the serial port when the Ethernet side serves raw TCP lines: reports
// only, indented, to the client.
#include "platform/host/network.h"
#include "support/http_support.h"
#include "protocol_fixture.h"

#include <string>

#include "comms/QELO_COMMS_POLLER.h"

namespace {

const uint16_t kRawPort = 7023;

class RawTcpReplyTest : public qtest::ProtocolTest {
 protected:
  void SetUp() override {
    ::host::mapControllerPort(80, {"127.0.0.1", 0});
    ::host::mapControllerPort(kRawPort, {"127.0.0.1", 0});
    ProtocolTest::SetUp();
    comms.beginEthernet(kRawPort);
    ASSERT_FALSE(comms.isHttpJsonMode());
    ASSERT_TRUE(client_.connect(::host::boundHostPort(kRawPort)));
    // Let the intake take the connection.
    bool held = false;
    for (int k = 0; k < 50 && !held; ++k) {
      client_.receiveAvailable(5);
      scan();
      held = static_cast<bool>(comms._client);
    }
    ASSERT_TRUE(held);
  }

  // What the client received since the last call.
  std::string tcpOutput() {
    client_.receiveAvailable(100);
    std::string fresh = client_.received().substr(taken_);
    taken_ = client_.received().size();
    return fresh;
  }

  qtest::TcpClient client_;
  size_t taken_ = 0;
};

TEST_F(RawTcpReplyTest, ReportsGoIndentedToTheClientAndParseErrorsDoNot) {
  EXPECT_EQ(dispatch(R"({"GET":"Station1_MODE"})"), "{\"Station1_MODE\":\"STOP\"}\n");
  EXPECT_EQ(tcpOutput(), "{\r\n  \"Station1_MODE\": \"STOP\"\r\n}\n");

  EXPECT_EQ(dispatch(R"({"GET":"nothing"})"), "null\n");
  EXPECT_EQ(tcpOutput(), "null\n");

  EXPECT_EQ(dispatch("{\"GET\":"), "{\"JSON_ERROR\":\"IncompleteInput\"}\n");
  EXPECT_EQ(tcpOutput(), "");

  EXPECT_EQ(dispatch(R"({"Pressure1_SETPOINT":1})"), "");
  EXPECT_EQ(tcpOutput(), "");
}

}  // namespace
