// Memory exhaustion: overflowed(), NoMemory, and what a document keeps when allocations fail.
// The host knob caps each document's memory in controller bytes (8 per slot, strings on top).
#include <ArduinoJson.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string compact(const JsonDocument& doc) {
  std::string out;
  serializeJson(doc, out);
  return out;
}

class Memory : public ::testing::Test {
 protected:
  void TearDown() override { ArduinoJson::memory_cap::clearAllocationLimit(); }
};

TEST_F(Memory, NoBudgetRefusesMembersButRootBecomesObject) {
  JsonDocument doc;
  ArduinoJson::memory_cap::setAllocationLimit(0);
  EXPECT_FALSE(doc["a"].set(0));
  EXPECT_EQ(compact(doc), "{}");
  EXPECT_TRUE(doc.overflowed());

  // Sticky until cleared, even when later writes succeed.
  ArduinoJson::memory_cap::clearAllocationLimit();
  EXPECT_TRUE(doc["b"].set(1));
  EXPECT_TRUE(doc.overflowed());
  doc.shrinkToFit();
  EXPECT_TRUE(doc.overflowed());
  doc.clear();
  EXPECT_FALSE(doc.overflowed());
  EXPECT_TRUE(doc.isNull());
}

TEST_F(Memory, ParseFailsWithNoMemoryAndKeepsPartialTree) {
  const std::string input = "{\"a\":1,\"b\":\"xyzxyzxyzxyzxyzxyzxyz\",\"c\":[1,2,3]}";
  struct {
    size_t limit;
    const char* error;
    const char* doc;
  } cases[] = {
      {0, "NoMemory", "{}"},
      {16, "NoMemory", "{\"a\":1}"},             // room for one member
      {32, "NoMemory", "{\"a\":1,\"b\":null}"},  // second member, not its string
      {1000, "Ok", "{\"a\":1,\"b\":\"xyzxyzxyzxyzxyzxyzxyz\",\"c\":[1,2,3]}"},
  };
  for (const auto& c : cases) {
    ArduinoJson::memory_cap::setAllocationLimit(c.limit);
    JsonDocument doc;
    DeserializationError err = deserializeJson(doc, input);
    EXPECT_STREQ(err.c_str(), c.error) << c.limit;
    EXPECT_EQ(compact(doc), c.doc) << c.limit;
    EXPECT_EQ(doc.overflowed(), err == DeserializationError::NoMemory) << c.limit;
  }
}

TEST_F(Memory, DeserializeResetsOverflow) {
  JsonDocument doc;
  ArduinoJson::memory_cap::setAllocationLimit(0);
  doc["a"] = 1;
  ASSERT_TRUE(doc.overflowed());
  EXPECT_EQ(deserializeJson(doc, "[]"), DeserializationError::Ok);
  EXPECT_FALSE(doc.overflowed());
}

TEST_F(Memory, WideValuesNeedAnExtraSlot) {
  ArduinoJson::memory_cap::setAllocationLimit(16);  // exactly one member
  JsonDocument doc;
  EXPECT_TRUE(doc["i"].set(2147483647));
  EXPECT_TRUE(doc["i"].set(0.5));  // a float holds it
  EXPECT_FALSE(doc.overflowed());
  EXPECT_FALSE(doc["i"].set(3000000000LL));
  EXPECT_TRUE(doc.overflowed());
  EXPECT_EQ(compact(doc), "{\"i\":null}");
  doc.clear();
  EXPECT_EQ(deserializeJson(doc, "{\"d\":3.14159265359}"), DeserializationError::NoMemory);
}

TEST_F(Memory, ReplacedAndRemovedValuesGiveMemoryBack) {
  ArduinoJson::memory_cap::setAllocationLimit(100);
  JsonDocument doc;
  const std::string forty(40, 'x');  // member 16 + string 49 bytes
  EXPECT_TRUE(doc["s"].set(forty));
  EXPECT_TRUE(doc["s"].set(std::string(40, 'y')));
  EXPECT_FALSE(doc.overflowed());
  EXPECT_FALSE(doc["t"].set(forty));
  EXPECT_TRUE(doc.overflowed());
  doc.remove("t");
  doc.remove("s");
  doc.clear();
  EXPECT_TRUE(doc["t"].set(forty));
  EXPECT_FALSE(doc.overflowed());
  // Short strings are stored inline and cost nothing extra.
  ArduinoJson::memory_cap::setAllocationLimit(16);
  JsonDocument small;
  EXPECT_TRUE(small["k"].set("abc"));
  EXPECT_FALSE(small["k"].set("abcd"));
}

// A report that outgrows memory is replaced by a small fixed reply in the same document.
TEST_F(Memory, ReportOverflowThenReplacement) {
  ArduinoJson::memory_cap::setAllocationLimit(1024);
  JsonDocument doc;
  char key[48];
  for (int n = 0; n < 129; ++n) {
    snprintf(key, sizeof(key), "Key%d_SETPOINT", n);
    doc[key] = n + 0.25;
  }
  ASSERT_TRUE(doc.overflowed());
  doc.clear();
  doc["JSON_ERROR"] = "OVERFLOW";
  doc["JSON_CAPACITY"] = 65536;
  doc["JSON_USAGE"] = 0;
  EXPECT_FALSE(doc.overflowed());
  EXPECT_EQ(compact(doc), "{\"JSON_ERROR\":\"OVERFLOW\",\"JSON_CAPACITY\":65536,\"JSON_USAGE\":0}");
}

TEST_F(Memory, StringLengthCeilingAppliesWithoutLimit) {
  JsonDocument doc;
  EXPECT_TRUE(doc["ok"].set(std::string(65535, 'a')));
  EXPECT_FALSE(doc["big"].set(std::string(65536, 'a')));
  EXPECT_TRUE(doc.overflowed());
  EXPECT_TRUE(doc["big"].isNull());
}

}  // namespace
