// The reply path: documents streamed to the serial port or the Ethernet side.
#include <string>
#include <vector>

#include "unit/comms/comms_fixture.h"

namespace qtest {
namespace {

TEST_F(CommsTest, StreamJsonWritesCompactFormAndOptionalNewline) {
  JsonDocument doc;
  doc["JSON_ERROR"] = "InvalidInput";
  c_->streamJson(doc, QELO_CommsPoller::_UART_USB_, true);
  c_->streamJson(doc, QELO_CommsPoller::_UART_USB_, false);
  EXPECT_EQ(serial_->takeOutput(),
            "{\"JSON_ERROR\":\"InvalidInput\"}\n{\"JSON_ERROR\":\"InvalidInput\"}");

  c_->streamJsonPretty(doc, QELO_CommsPoller::_UART_USB_, true);
  // The library indents with CR LF line ends.
  EXPECT_EQ(serial_->takeOutput(), "{\r\n  \"JSON_ERROR\": \"InvalidInput\"\r\n}\n");
}

// Replies go out through a small buffer: text of every length, with escapes and long runs on
// either side of its edge, must come out whole and in order, compact and indented.
TEST_F(CommsTest, StreamedRepliesMatchTheSerializerAcrossTheBufferEdge) {
  const std::vector<std::string> fills = {
      "", "x", "a\"b", std::string(63, 'y'), std::string(64, 'z') + "\n", std::string(300, 'w')};
  for (size_t len = 0; len < 140; ++len) {
    for (const std::string& fill : fills) {
      JsonDocument doc;
      doc["k"] = std::string(len, 'v');
      doc["f"] = fill;
      doc["n"] = static_cast<int32_t>(len);
      std::string compact;
      std::string pretty;
      serializeJson(doc, compact);
      serializeJsonPretty(doc, pretty);
      c_->streamJson(doc, QELO_CommsPoller::_UART_USB_, true);
      c_->streamJsonPretty(doc, QELO_CommsPoller::_UART_USB_, false);
      ASSERT_EQ(serial_->takeOutput(), compact + "\n" + pretty) << "length " << len;
    }
  }
}

TEST_F(CommsTest, EthernetOutputVanishesWhileEthernetIsOffAndSerialIsUnaffected) {
  JsonDocument doc;
  doc["a"] = 1;
  c_->streamJson(doc, QELO_CommsPoller::Tcp, false);
  c_->streamJson(doc, QELO_CommsPoller::_UART_USB_, true);
  EXPECT_EQ(serial_->takeOutput(), "{\"a\":1}\n");
}

TEST_F(CommsTest, SerialOutputIsDroppedBeforeTheSerialStart) {
  QELO_CommsPoller fresh;
  fresh.sendSerialChar('x');
  fresh.sendTcpChar('y');
  EXPECT_EQ(serial_->takeOutput(), "");
  EXPECT_FALSE(fresh.isHttpJsonMode());
}

}  // namespace
}  // namespace qtest
