// Where the dispatcher's replies go: always the USB serial port (compact, one line); the
// Ethernet side gets the HTTP body in HTTP mode, otherwise reports only, indented, to a raw
// TCP client.
#pragma once

#include <ArduinoJson.h>

void sendErrorReply(const JsonDocument& doc);
void sendReport(const JsonDocument& doc);
