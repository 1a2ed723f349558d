// The reply path: documents streamed byte by byte to the serial port or the Ethernet side.
#include <string>

#include "comms/comms_fixture.h"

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
