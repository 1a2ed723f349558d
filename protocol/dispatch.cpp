/*
 * Runs one command line through parsing, action, settings and report, all sharing one parsed
 * document; an action that returns true ends the request before the last two.
 */
#include "protocol/dispatch.h"

#include <ArduinoJson.h>

#include "protocol/actions.h"
#include "protocol/replies.h"
#include "protocol/reports.h"
#include "protocol/settings.h"

namespace {

void sendParseError(const DeserializationError& err) {
  JsonDocument reply;
  reply["JSON_ERROR"] = err.c_str();
  sendErrorReply(reply);
}

}  // namespace

void Do_JSON(const char* line) {
  // Empty text fails to parse, so a null line still gets a JSON_ERROR reply.
  if (!line) line = "";

  JsonDocument doc;
  DeserializationError err =
      deserializeJson(doc, line, DeserializationOption::NestingLimit(QELO_JSON_NESTING_LIMIT));
  if (err) {
    sendParseError(err);
    return;
  }
  // Arrays and bare values carry no request.
  if (!doc.is<JsonObject>()) return;

  const RequestEnvelope env = readEnvelope(doc);
  if (Do_Action(env, line)) return;
  Do_Settings(doc);
  Do_Report(doc);
}
