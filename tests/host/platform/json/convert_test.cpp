// Reading values: is<T>() / as<T>() for every stored type, missing keys, fallbacks, comparisons.
#include <ArduinoJson.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace {

// One stored value and what each kind of read must give for it. In the integer columns 0 also
// stands for a value that does not convert or does not fit, so a read of 0 alone does not tell a
// real zero from a failure.
struct ConvertCase {
  const char* json;  // the value of "k"
  // Depends on how the number is stored as well as on its size: 2.0 is not an int32 although it
  // reads as 2, and 3000000000 is an integer but too large.
  bool isInt32;
  int32_t asInt32;
  // Negative values give 0 and do not wrap: -5 in a string reads as 0, not as 4294967291.
  uint32_t asUint32;
  int64_t asInt64;
  // Short decimals are held with float precision, so 2.7 reads back as double(2.7f), which is not
  // the double 2.7.
  double asDouble;
  // A string is true whatever it says, even when empty or "false"; containers are true as well. In
  // this table only false and null read as false.
  bool asBool;
  // Also the expectation for float. Integers count as well, and 1e300 passes as a float although
  // it is beyond that type's range.
  bool isDouble;
  bool isBool;
  bool isString;
  // Strings come back without quotes, while containers, numbers and null come back as JSON text.
  // Large floating values may be shortened: 2147483648.0 becomes 2.147484e9.
  const char* text;  // as<std::string>()
};

// GoogleTest finds this through the type's own namespace, so it has to stay beside the struct.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) {
  *os << "value `" << c.json << "`";
}

class ConvertTable : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTable, ReadsLikeTheLibrary) {
  const ConvertCase& c = GetParam();
  JsonDocument doc;
  // The table holds raw JSON, so string cases carry their own escaped quotes and need no special
  // treatment here.
  std::string text = std::string("{\"k\":") + c.json + "}";
  ASSERT_EQ(deserializeJson(doc, text), DeserializationError::Ok);
  JsonVariantConst v = doc["k"];
  EXPECT_EQ(v.is<int32_t>(), c.isInt32);
  EXPECT_EQ(v.as<int32_t>(), c.asInt32);
  EXPECT_EQ(v.as<uint32_t>(), c.asUint32);
  EXPECT_EQ(v.as<int64_t>(), c.asInt64);
  EXPECT_EQ(v.as<double>(), c.asDouble);
  EXPECT_EQ(v.as<bool>(), c.asBool);
  EXPECT_EQ(v.is<double>(), c.isDouble);
  EXPECT_EQ(v.is<float>(), c.isDouble);
  EXPECT_EQ(v.is<bool>(), c.isBool);
  EXPECT_EQ(v.is<const char*>(), c.isString);
  EXPECT_EQ(v.is<std::string>(), c.isString);
  // Only strings give a pointer; numbers, booleans and containers give null here although the
  // std::string read below turns them into text.
  EXPECT_EQ(v.as<const char*>() != nullptr, c.isString);
  EXPECT_EQ(v.as<std::string>(), c.text);
  // Proxies read the same way as variants.
  EXPECT_EQ(doc["k"].as<int32_t>(), c.asInt32);
  EXPECT_EQ(doc["k"].is<int32_t>(), c.isInt32);
}

// A string converts only when all of it is a number: "+7" and "1e3" do, while " 3", "3abc" and
// "0x10" give 0. Range is checked for each target, so 9999999999 gives 0 as int32 and uint32 but
// survives as int64.
const ConvertCase kConversions[] = {
    {"2", true, 2, 2, 2, 2, true, true, false, false, "2"},
    {"2.0", false, 2, 2, 2, 2, true, true, false, false, "2"},
    {"2.5", false, 2, 2, 2, 2.5, true, true, false, false, "2.5"},
    {"2.7", false, 2, 2, 2, double(2.7f), true, true, false, false, "2.7"},
    {"-2.7", false, -2, 0, -2, double(-2.7f), true, true, false, false, "-2.7"},
    {"\"3\"", false, 3, 3, 3, 3, true, false, false, true, "3"},
    {"\"2.7\"", false, 2, 2, 2, double(2.7f), true, false, false, true, "2.7"},
    {"\"-5\"", false, -5, 0, -5, -5, true, false, false, true, "-5"},
    {"\"+7\"", false, 7, 7, 7, 7, true, false, false, true, "+7"},
    {"\"1e3\"", false, 1000, 1000, 1000, 1000, true, false, false, true, "1e3"},
    {"\"abc\"", false, 0, 0, 0, 0, true, false, false, true, "abc"},
    {"\"\"", false, 0, 0, 0, 0, true, false, false, true, ""},
    {"\" 3\"", false, 0, 0, 0, 0, true, false, false, true, " 3"},
    {"\"3abc\"", false, 0, 0, 0, 0, true, false, false, true, "3abc"},
    {"\"0x10\"", false, 0, 0, 0, 0, true, false, false, true, "0x10"},
    {"\"false\"", false, 0, 0, 0, 0, true, false, false, true, "false"},
    {"\"9999999999\"", false, 0, 0, 9999999999LL, 9999999999.0, true, false, false, true,
     "9999999999"},
    {"true", false, 1, 1, 1, 1, true, false, true, false, "true"},
    {"false", false, 0, 0, 0, 0, false, false, true, false, "false"},
    {"2147483647", true, 2147483647, 2147483647u, 2147483647, 2147483647.0, true, true, false,
     false, "2147483647"},
    {"-2147483648", true, INT32_MIN, 0, INT32_MIN, -2147483648.0, true, true, false, false,
     "-2147483648"},
    {"3000000000", false, 0, 3000000000u, 3000000000LL, 3e9, true, true, false, false,
     "3000000000"},
    {"-2147483649", false, 0, 0, -2147483649LL, -2147483649.0, true, true, false, false,
     "-2147483649"},
    {"4294967296", false, 0, 0, 4294967296LL, 4294967296.0, true, true, false, false, "4294967296"},
    {"1e10", false, 0, 0, 10000000000LL, 1e10, true, true, false, false, "1e10"},
    {"2147483647.0", false, 2147483647, 2147483647u, 2147483647, 2147483647.0, true, true, false,
     false, "2.147483647e9"},
    {"2147483648.0", false, 0, 2147483648u, 2147483648LL, 2147483648.0, true, true, false, false,
     "2.147484e9"},
    {"1e300", false, 0, 0, 0, 1e300, true, true, false, false, "1e300"},
    {"null", false, 0, 0, 0, 0, false, false, false, false, "null"},
    {"{\"key\":\"value\"}", false, 0, 0, 0, 0, true, false, false, false, "{\"key\":\"value\"}"},
    {"[1]", false, 0, 0, 0, 0, true, false, false, false, "[1]"},
};

INSTANTIATE_TEST_SUITE_P(Vectors, ConvertTable, ::testing::ValuesIn(kConversions));

// Compared exactly and without a tolerance, so the rows pin the last bit. 0.1 comes back with
// float precision, the longer 3.14159265359 as a double, surrounding spaces make the whole string
// 0, and 1e400 overflows to infinity.
TEST(Convert, StringToDoubleUsesTheNumberGrammar) {
  struct {
    const char* s;
    double expected;
  } cases[] = {
      {"3", 3},
      {"2.5", 2.5},
      {"0.1", double(0.1f)},
      {"-0.5", -0.5},
      {".5", 0.5},
      {"1e3", 1000},
      {"3.14159265359", 3.1415926535900005},  // the library's decimal scaling
      {"  42  ", 0},
      {"abc", 0},
      {"12abc", 0},
      {"", 0},
      {"1e400", HUGE_VAL},
  };
  for (const auto& c : cases) {
    JsonDocument doc;
    doc["s"] = c.s;
    EXPECT_EQ(doc["s"].as<double>(), c.expected) << c.s;
  }
  JsonDocument doc;
  // A std::string goes in here where the table used C strings. Reading it as float gives exactly
  // 2.7f.
  doc["s"] = std::string("2.7");
  EXPECT_EQ(doc["s"].as<float>(), 2.7f);
}

TEST(Convert, FloatNarrowing) {
  JsonDocument doc;
  doc["big"] = 1e300;
  doc["tiny"] = 1e-300;
  // Floats overflow to infinity and underflow to 0, unlike integer targets, where a value out of
  // range gives 0.
  EXPECT_EQ(doc["big"].as<float>(), HUGE_VALF);
  EXPECT_EQ(doc["tiny"].as<float>(), 0.0f);
  // Past FLT_MAX the nearest float is still FLT_MAX up to half a float step above it (2^104 is
  // the step there); at the midpoint the tie goes to the even neighbour, which is infinity.
  const double flt = FLT_MAX;
  // FLT_MAX is 2^128 - 2^104, so flt + half is 2^128 - 2^103. A double holds that exactly, which
  // lets the table hit the midpoint itself and its neighbour just below.
  const double half = std::ldexp(1.0, 103);
  const struct {
    double value;
    float expected;
  } edges[] = {
      {flt, FLT_MAX},
      {std::nextafter(flt, HUGE_VAL), FLT_MAX},
      {flt + half / 2, FLT_MAX},
      {std::nextafter(flt + half, 0.0), FLT_MAX},
      {flt + half, HUGE_VALF},
      {-std::nextafter(flt, HUGE_VAL), -FLT_MAX},
      {-(flt + half), -HUGE_VALF},
  };
  for (const auto& e : edges) {
    doc["k"] = e.value;
    // Printed in hexadecimal because neighbouring doubles would look the same in the default
    // decimal output.
    EXPECT_EQ(doc["k"].as<float>(), e.expected) << std::hexfloat << e.value;
  }
  // A 64-bit integer is rounded once, to the float: 2^60 + 2^36 + 1 lies just above the midpoint
  // of two floats 2^37 apart, which a double would round onto (and then to the even one, 2^60).
  doc["k"] = 1152921573326323713ULL;
  EXPECT_EQ(doc["k"].as<float>(), 1152921642045800448.0f);
  doc["k"] = -1152921573326323713LL;
  EXPECT_EQ(doc["k"].as<float>(), -1152921642045800448.0f);
  // The digits in a string must be read as a 64-bit integer too; going through a double would drop
  // the final 1 and round to the lower float.
  doc["k"] = "1152921573326323713";
  EXPECT_EQ(doc["k"].as<float>(), 1152921642045800448.0f);
  // Doubles near 2^60 are 256 apart, so here the final 1 is lost and the value ends in 712.
  EXPECT_EQ(doc["k"].as<double>(), 1152921573326323712.0);
  // The same through the parser and from a string.
  ASSERT_FALSE(
      deserializeJson(doc, "[3.4028235e38,3.402823567e38,3.40282357e38,\"3.4028235e38\"]"));
  EXPECT_EQ(doc[0].as<float>(), FLT_MAX);
  // The midpoint is about 3.4028235678e38, so 3.402823567e38 still rounds down to FLT_MAX while
  // 3.40282357e38 in the next element does not.
  EXPECT_EQ(doc[1].as<float>(), FLT_MAX);
  EXPECT_EQ(doc[2].as<float>(), HUGE_VALF);  // past the midpoint
  EXPECT_EQ(doc[3].as<float>(), FLT_MAX);
  doc["nan"] = NAN;
  // NaN fails every range comparison, so it must end up as 0 and never reach a cast, whose result
  // would be undefined.
  EXPECT_EQ(doc["nan"].as<int32_t>(), 0);
  EXPECT_EQ(doc["nan"].as<uint8_t>(), 0);
}

// A non-integer becomes an integer only when the value itself is inside the target's range (then
// truncated toward zero), so just past either end it gives 0 although its truncation would fit.
TEST(Convert, NonIntegersAtTheEdgesOfTheIntegerRanges) {
  struct Case {
    double value;
    // All the expectations are held as int64_t, which is wide enough for each target and lets one
    // row list them side by side. For 255.5 the uint8 entry is 0 and the int16 entry 255, because
    // only the former's range ends at 255.
    int64_t asInt32, asUint32, asInt64, asInt16, asUint8;
  };
  const Case cases[] = {
      {2147483647.5, 0, 2147483647, 2147483647, 0, 0},
      {2147483646.5, 2147483646, 2147483646, 2147483646, 0, 0},
      {2147483647.0, 2147483647, 2147483647, 2147483647, 0, 0},
      {-2147483648.5, 0, 0, -2147483648LL, 0, 0},
      {-2147483647.5, -2147483647, 0, -2147483647, 0, 0},
      {-2147483648.0, INT32_MIN, 0, -2147483648LL, 0, 0},
      {4294967295.5, 0, 0, 4294967295LL, 0, 0},
      {4294967294.5, 0, 4294967294LL, 4294967294LL, 0, 0},
      {32767.5, 32767, 32767, 32767, 0, 0},
      {-32768.5, -32768, 0, -32768, 0, 0},
      {-32767.5, -32767, 0, -32767, -32767, 0},
      {255.5, 255, 255, 255, 255, 0},
      {254.5, 254, 254, 254, 254, 254},
      {-0.5, 0, 0, 0, 0, 0},
      {-1.5, -1, 0, -1, -1, 0},
      {9223372036854774784.0, 0, 0, 9223372036854774784LL, 0, 0},  // the last double below 2^63
      {9223372036854775808.0, 0, 0, 0, 0, 0},                      // 2^63
      {-9223372036854775808.0, 0, 0, INT64_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::fixed << c.value);
    JsonDocument doc;
    doc["k"] = c.value;
    EXPECT_EQ(doc["k"].as<int32_t>(), c.asInt32);
    EXPECT_EQ(doc["k"].as<uint32_t>(), c.asUint32);
    EXPECT_EQ(doc["k"].as<int64_t>(), c.asInt64);
    EXPECT_EQ(doc["k"].as<int16_t>(), c.asInt16);
    EXPECT_EQ(doc["k"].as<uint8_t>(), c.asUint8);
    // True for each row, including 2147483647.0 and -2147483648.0: a value stored as floating
    // point is not an int32 even when it is whole and in range.
    EXPECT_FALSE(doc["k"].is<int32_t>());
    // A string holding the number converts the same way.
    doc["s"] = std::to_string(c.value);
    EXPECT_EQ(doc["s"].as<int32_t>(), c.asInt32);
  }
  JsonDocument doc;
  doc["k"] = 18446744073709549568.0;  // the last double below 2^64
  // This is 2^64 - 2048, the spacing of doubles just below 2^64. The next double is 2^64 itself,
  // one past the largest uint64, and so gives 0.
  EXPECT_EQ(doc["k"].as<uint64_t>(), 18446744073709549568ULL);
  doc["k"] = 18446744073709551616.0;  // 2^64
  EXPECT_EQ(doc["k"].as<uint64_t>(), 0u);
  // Parsed as the controller receives it.
  ASSERT_FALSE(deserializeJson(doc, "{\"k\":2147483647.5,\"n\":-2147483648.5,\"i\":2147483646.5}"));
  EXPECT_EQ(doc["k"].as<int32_t>(), 0);
  EXPECT_EQ(doc["n"].as<int32_t>(), 0);
  EXPECT_EQ(doc["i"].as<int32_t>(), 2147483646);
}

// A number in a string is read as a C string: up to its first NUL.
TEST(Convert, StringNumbersEndAtANul) {
  JsonDocument doc;
  // The literal is split because \0 followed directly by 5 would be read as one octal escape. The
  // length 4 keeps the NUL and the 5, which a plain C string would drop.
  doc["s"] = std::string(
      "12\0"
      "5",
      4);
  EXPECT_EQ(doc["s"].as<int32_t>(), 12);
  EXPECT_EQ(doc["s"].as<double>(), 12.0);
  // The JSON escape puts a real NUL into the parsed strings. The first is read as 2.5 without its
  // 9; the second starts with the NUL, so it is empty as a number and gives 0.
  ASSERT_FALSE(deserializeJson(doc, "[\"2.5\\u00009\",\"\\u00007\"]"));
  EXPECT_EQ(doc[0].as<float>(), 2.5f);
  EXPECT_EQ(doc[1].as<int32_t>(), 0);
}

TEST(Convert, SmallIntegerTargets) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "[255,256,-1,127,-128,-129,65535]"));
  EXPECT_TRUE(doc[0].is<uint8_t>());
  EXPECT_FALSE(doc[1].is<uint8_t>());
  EXPECT_EQ(doc[1].as<uint8_t>(), 0);
  EXPECT_FALSE(doc[2].is<uint8_t>());
  EXPECT_TRUE(doc[3].is<int8_t>());
  EXPECT_TRUE(doc[4].is<int8_t>());
  // A wrapping cast would give 127 for -129, and -1 for 65535 as int16 below. Both must be 0, so
  // the range is checked before narrowing.
  EXPECT_EQ(doc[5].as<int8_t>(), 0);
  EXPECT_TRUE(doc[6].is<uint16_t>());
  EXPECT_EQ(doc[6].as<int16_t>(), 0);
  EXPECT_EQ(doc[2].as<long>(), -1);
}

TEST(Convert, ValuesSetFromCode) {
  JsonDocument doc;
  doc["d"] = 2.0;
  doc["i"] = 2;
  doc["big"] = 3000000000LL;
  doc["b"] = true;
  doc["s"] = "txt";
  doc["n"] = nullptr;
  // A double set from code stays floating point even when it is whole, just as 2.0 does when
  // parsed.
  EXPECT_FALSE(doc["d"].is<int32_t>());
  EXPECT_EQ(doc["d"].as<int32_t>(), 2);
  EXPECT_TRUE(doc["i"].is<int32_t>());
  EXPECT_EQ(doc["big"].as<int32_t>(), 0);
  EXPECT_EQ(doc["big"].as<int64_t>(), 3000000000LL);
  EXPECT_EQ(doc["b"].as<int32_t>(), 1);
  EXPECT_EQ(doc["b"].as<double>(), 1.0);
  EXPECT_EQ(doc["s"].as<bool>(), true);
  EXPECT_STREQ(doc["s"].as<const char*>(), "txt");
  EXPECT_TRUE(doc["n"].isNull());
  std::string out;
  serializeJson(doc, out);
  // The double 2.0 is written as 2, so its floating type is lost in the text and a reader of this
  // output would get an integer.
  EXPECT_EQ(out, "{\"d\":2,\"i\":2,\"big\":3000000000,\"b\":true,\"s\":\"txt\",\"n\":null}");
}

TEST(Convert, MissingKeysReadAsNullWithoutInserting) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"Key\":1,\"n\":null}"));
  EXPECT_TRUE(doc["key"].isNull());  // keys are case-sensitive
  EXPECT_TRUE(doc["zz"].isNull());
  EXPECT_EQ(doc["zz"].as<int>(), 0);
  EXPECT_EQ(doc["zz"].as<double>(), 0.0);
  EXPECT_FALSE(doc["zz"].as<bool>());
  EXPECT_EQ(doc["zz"].as<const char*>(), nullptr);
  // A missing key gives the text null here but a null pointer as const char* above, so code that
  // reads std::string cannot tell it from the stored string "null".
  EXPECT_EQ(doc["zz"].as<std::string>(), "null");
  // Looking into a missing member gives null again, so a chain of keys needs no check at each
  // level. The same goes for an index into an object in the next check.
  EXPECT_TRUE(doc["x"]["y"].isNull());
  EXPECT_TRUE(doc[5].isNull());
  // Present-but-null and missing differ only through is<JsonVariantConst>().
  EXPECT_TRUE(doc["n"].isNull());
  EXPECT_TRUE(doc["n"].is<JsonVariantConst>());
  EXPECT_FALSE(doc["zz"].is<JsonVariantConst>());
  std::string out;
  serializeJson(doc, out);
  // The document is not const, so the lookups above could have added members. The unchanged text
  // shows that reading does not.
  EXPECT_EQ(out, "{\"Key\":1,\"n\":null}");
}

TEST(Convert, ContainerChecks) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"o\":{\"a\":1},\"a\":[1,2]}"));
  EXPECT_TRUE(doc.is<JsonObject>());
  EXPECT_FALSE(doc.is<JsonArray>());
  EXPECT_TRUE(doc["o"].is<JsonObject>());
  EXPECT_TRUE(doc["a"].is<JsonArray>());
  EXPECT_FALSE(doc["a"].is<JsonObject>());
  JsonObject root = doc.as<JsonObject>();
  EXPECT_EQ(root.size(), 2u);
  JsonArray arr = doc["a"];
  EXPECT_EQ(arr.size(), 2u);
  EXPECT_EQ(arr[1].as<int>(), 2);
  // Taking an array as an object gives a null handle and reports no error, so the caller has to
  // test it.
  JsonObject notObject = doc["a"];
  EXPECT_TRUE(notObject.isNull());
}

TEST(Convert, FallbackOperator) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"f\":2.5,\"s\":\"3\",\"i\":3,\"t\":\"txt\"}"));
  // The stored value is used only if it passes the type check for the fallback's type. 2.5 is no
  // int, so the result is 7 and not a truncated 2; the string "3" is not converted either.
  EXPECT_EQ(doc["f"] | 7, 7);
  EXPECT_EQ(doc["s"] | 7, 7);
  EXPECT_EQ(doc["zz"] | 7, 7);
  // An integer passes the check for double, so the stored 3 wins and comes back as 3.0.
  EXPECT_EQ(doc["i"] | 1.5, 3.0);
  EXPECT_STREQ(doc["i"] | "dflt", "dflt");
  EXPECT_STREQ(doc["t"] | "dflt", "txt");
  EXPECT_EQ(doc["t"] | std::string("d"), "txt");
}

TEST(Convert, TypeAwareComparison) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"s\":\"3\",\"f\":3.0,\"t\":true,\"a\":\"abc\",\"i\":-4}"));
  // Comparison does not parse strings, although as<int>() would turn the same "3" into 3. Numbers
  // compare by value, so 3.0 equals 3, and true equals 1.
  EXPECT_FALSE(doc["s"] == 3);
  EXPECT_TRUE(doc["f"] == 3);
  EXPECT_TRUE(doc["t"] == 1);
  EXPECT_TRUE(doc["t"] == true);
  EXPECT_TRUE(doc["a"] == "abc");
  EXPECT_TRUE("abc" == doc["a"]);
  EXPECT_TRUE(doc["a"] != "abd");
  EXPECT_TRUE(doc["a"] == std::string("abc"));
  EXPECT_TRUE(doc["i"] == -4);
  EXPECT_FALSE(doc["i"] == 4u);
}

TEST(Convert, ImplicitConversions) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"id\":\"motion\",\"axis\":2,\"v\":1.5}"));
  // The pointer refers to text kept by the document, so it must not be used after the document is
  // gone or changed.
  const char* id = doc["id"];
  int axis = doc["axis"];
  double v = doc["v"];
  EXPECT_STREQ(id, "motion");
  EXPECT_EQ(axis, 2);
  EXPECT_EQ(v, 1.5);
  EXPECT_TRUE(doc["axis"]);
  // A missing key converts to false, so a plain condition cannot tell it from a stored false.
  EXPECT_FALSE(doc["missing"]);
}

TEST(Convert, IterationInOrder) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"z\":1,\"a\":[3,4],\"m\":\"x\"}"));
  std::string keys;
  for (JsonPair kv : doc.as<JsonObject>()) keys += kv.key().c_str();
  // Members come out in the order they were parsed, not sorted, which would give amz.
  EXPECT_EQ(keys, "zam");
  int sum = 0;
  for (JsonVariant e : doc["a"].as<JsonArray>()) sum += e.as<int>();
  EXPECT_EQ(sum, 7);
  int count = 0;
  // The read-only view visits the same three members; the null test would lower the count if one
  // of them lost its value.
  for (JsonPairConst kv : doc.as<JsonObjectConst>()) count += kv.value().isNull() ? 0 : 1;
  EXPECT_EQ(count, 3);
}

}  // namespace
