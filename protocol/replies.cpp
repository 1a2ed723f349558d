/*
 * Both entry points share one routine and differ in a single flag, which matters only outside HTTP
 * mode: there an error reply goes to USB alone.
 */
#include "protocol/replies.h"

#include "comms/QELO_COMMS_POLLER.h"

namespace {

void sendReply(const JsonDocument& doc, bool isReport) {
  comms.streamJson(doc, QELO_CommsPoller::_UART_USB_, true);
  if (comms.isHttpJsonMode()) {
    comms.streamJson(doc, QELO_CommsPoller::Tcp, false);
  } else if (isReport) {
    comms.streamJsonPretty(doc, QELO_CommsPoller::Tcp, true);
  }
}

}  // namespace

void sendErrorReply(const JsonDocument& doc) {
  sendReply(doc, false);
}
void sendReport(const JsonDocument& doc) {
  sendReply(doc, true);
}
