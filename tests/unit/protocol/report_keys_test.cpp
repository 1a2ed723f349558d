// Report keys outlive the report: the JSON library of releases 7.0 to 7.2 keeps a key given as
// `const char*` by pointer until the document is serialised, so a key built in a buffer that is
// reused (or that goes away) would reach the port as whatever the buffer holds by then.
#include "protocol_fixture.h"

#include <string>

#include "platform/host/json_links.h"

namespace {

using qtest::ProtocolTest;

// The watch itself: a key built in a buffer that then changes is caught, a lasting one is not.
TEST(LinkedStringCheck, CatchesAKeyWhoseBufferChangesBeforeSerialisation) {
  host::LinkedStringCheck check;
  JsonDocument doc;
  char buffer[16] = "Pressure1_STATE";
  doc[static_cast<const char*>(buffer)] = 1;
  doc["lasting"] = 2;
  buffer[8] = '2';
  std::string out;
  serializeJson(doc, out);
  ASSERT_EQ(check.serialisations(), 1u);
  ASSERT_EQ(check.stale().size(), 1u);
  EXPECT_EQ(check.stale()[0], "Pressure1_STATE now reads Pressure2_STATE");

  // A key given as `char*` is copied by every release: nothing to watch.
  host::LinkedStringCheck copied;
  doc.clear();
  doc[buffer] = 1;
  EXPECT_EQ(copied.keptCount(), 0u);
}

TEST_F(ProtocolTest, EveryReportKeyStillHoldsItsTextWhenTheReportIsSent) {
  for (const char* selector :
       {"ALL", "OP_SETTINGS", "STN_SETTINGS", "INI_SETTINGS", "SYS_SETTINGS", "PB_STATES",
        "Pressure3_STATE", "StationID4", "MainHeaterTemperature2_STATE", "IP1_SETUP"}) {
    host::LinkedStringCheck check;
    const std::string line = std::string("{\"GET\":\"") + selector + "\"}";
    const auto reply = report(line);
    EXPECT_TRUE(reply.is_object() && !reply.empty()) << line;
    EXPECT_GE(check.serialisations(), 1u) << line;
    EXPECT_GT(check.keptCount(), 0u) << line;
    for (const std::string& s : check.stale()) ADD_FAILURE() << line << ": " << s;
  }
}

}  // namespace
