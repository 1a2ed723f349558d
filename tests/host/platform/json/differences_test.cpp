// Where the stand-in knowingly differs from ArduinoJson 7.4, each difference pinned, so that a
// change of it shows here and in the list of docs/json-stand-in.md.
#include <ArduinoJson.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class Differences : public ::testing::Test {
 protected:
  void TearDown() override { ArduinoJson::memory_cap::clearAllocationLimit(); }
};

// The library stores one copy of equal strings; the stand-in pays for each. With a cap that fits
// one member holding the string plus the slots of a second member, the second one is refused here
// (the library would accept it, sharing the text).
TEST_F(Differences, EqualStringsAreNotShared) {
  const char* text = "a text of some length";
  size_t oneMember = 0;
  for (size_t cap = 0; cap < 1000 && !oneMember; cap += 8) {
    JsonDocument probe;
    ArduinoJson::memory_cap::setAllocationLimit(cap);
    if (probe["a"].set(text)) oneMember = cap;
  }
  ASSERT_GT(oneMember, 0u);
  JsonDocument doc;
  ArduinoJson::memory_cap::setAllocationLimit(oneMember + 16);  // two slots for one more member
  ASSERT_TRUE(doc["a"].set(text));
  EXPECT_TRUE(doc["b"].set(1));
  doc.remove("b");
  EXPECT_FALSE(doc["b"].set(text));
  EXPECT_TRUE(doc.overflowed());
}

// A handle names a member by its place: after a removal before it, it reads the next member (the
// library's handle stays on its member).
TEST_F(Differences, HandlesShiftWhenAMemberBeforeThemIsRemoved) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"a\":1,\"b\":2,\"c\":3}"));
  JsonVariant b = doc["b"];
  doc["d"] = 4;  // appending keeps every handle
  EXPECT_EQ(b.as<int>(), 2);
  doc.remove("a");
  EXPECT_EQ(b.as<int>(), 3);
}

// A string holding a number text longer than 63 characters is read in full, as 7.2 reads it (7.4.3
// changed that path; its result there is not known).
TEST_F(Differences, LongNumberTextInAStringIsReadInFull) {
  JsonDocument doc;
  doc["s"] = std::string(70, '1');
  const double expected = 1.1111111111111111e69;
  EXPECT_NEAR(doc["s"].as<double>() / expected, 1.0, 1e-15);
  doc["s"] = "0." + std::string(70, '5');
  EXPECT_NEAR(doc["s"].as<double>(), 0.5555555555555556, 1e-15);
}

}  // namespace
