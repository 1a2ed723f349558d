// Writing: the number text form, escaping, compact and indented layout, destinations, order.
#include <ArduinoJson.h>
#include <gtest/gtest.h>

#include <math.h>

#include <cmath>
#include <string>

namespace {

// Returns the text by value in a std::string, which carries its own length, so the tests compare
// exact bytes, embedded control characters included.
std::string compact(const JsonDocument& doc) {
  std::string out;
  serializeJson(doc, out);
  return out;
}

std::string pretty(const JsonDocument& doc) {
  std::string out;
  serializeJsonPretty(doc, out);
  return out;
}

// One row of the table below: a number and the text expected when it is stored at either width.
// The two texts differ when narrowing loses digits: 3.14159265359 gives 3.141592654 as a double
// and 3.141593 as a float.
struct FloatCase {
  double x;
  const char* asDouble;  // doc["v"] = (double)x
  const char* asFloat;   // doc["v"] = (float)x; nullptr: not checked
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// FloatCase. Without it a failing row would be reported as a dump of raw bytes.
void PrintTo(const FloatCase& c, std::ostream* os) {
  *os << "x = " << c.x;
}

class FloatText : public ::testing::TestWithParam<FloatCase> {};

// Both widths go through the same document. The second assignment replaces the value of "v" rather
// than adding a member, so the expected text keeps the same one-member shape.
TEST_P(FloatText, MatchesTheLibrary) {
  const FloatCase& c = GetParam();
  JsonDocument doc;
  // Storing as double does not guarantee nine decimals. 4294967296.0 is a power of two that a
  // float holds exactly, so it prints as 4.294967e9, while 4294967295.0 is not and prints as
  // 4.294967295e9.
  doc["v"] = c.x;
  EXPECT_EQ(compact(doc), std::string("{\"v\":") + c.asDouble + "}");
  if (c.asFloat) {
    // The cast rounds before the library sees the number: 16777217.0 becomes 16777216, hence
    // 1.677722e7 here against 1.6777217e7 as a double.
    doc["v"] = static_cast<float>(c.x);
    EXPECT_EQ(compact(doc), std::string("{\"v\":") + c.asFloat + "}");
  }
}

// A double that a float holds exactly is written with the float budget (16777216.0, 1000000.5);
// others get nine decimals.
const FloatCase kFloats[] = {
    {0.1, "0.1", "0.1"},
    {100.0, "100", "100"},
    {51.001, "51.001", "51.001"},
    {1e12, "1e12", "1e12"},
    {1e-7, "1e-7", "1e-7"},
    {3.14159265359, "3.141592654", "3.141593"},
    {0.001, "0.001", "0.001"},
    {2147483647.0, "2.147483647e9", "2.147484e9"},
    {-0.5, "-0.5", "-0.5"},
    {1e7, "1e7", "1e7"},
    {9999999.0, "9999999", "9999999"},
    {0.00001, "1e-5", "1e-5"},
    {0.0001, "0.0001", "0.0001"},
    {0.0, "0", "0"},
    {-0.0, "0", "0"},
    {1.5e-5, "0.000015", "0.000015"},
    {2e-5, "0.00002", "0.00002"},
    {5e-6, "5e-6", "5e-6"},
    {0.000123456, "0.000123456", "0.000123"},
    {0.00012345678, "0.000123457", "0.000123"},
    {0.123456789, "0.123456789", "0.123457"},
    {1234.5678, "1234.5678", "1234.568"},
    {1234567.891, "1234567.891", "1234568"},
    {12345678.9, "1.23456789e7", "1.234568e7"},
    {123456789.0, "1.23456789e8", nullptr},
    {4294967295.0, "4.294967295e9", "4.294967e9"},
    {4294967296.0, "4.294967e9", "4.294967e9"},
    {16777216.0, "1.677722e7", "1.677722e7"},
    {16777217.0, "1.6777217e7", "1.677722e7"},
    {1000000.5, "1000001", "1000001"},
    {9999999.5, "9999999.5", "1e7"},
    {9999999.9999, "10000000", nullptr},
    {0.9999999996, "1", "1"},
    {9.9999999999, "10", "10"},
    {0.100000001, "0.100000001", nullptr},
    {0.1000000001, "0.1", nullptr},
    {33.333333333333, "33.33333333", "33.33333"},
    {1.0 / 3, "0.333333333", "0.333333"},
    {2.0 / 3, "0.666666667", "0.666667"},
    {0.1 + 0.2, "0.3", "0.3"},
    {25.37, "25.37", "25.37"},
    {99.9, "99.9", "99.9"},
    {1013.25, "1013.25", "1013.25"},
    {12.5, "12.5", "12.5"},
    {-0.001, "-0.001", "-0.001"},
    {999.9, "999.9", "999.9"},
    {24.3, "24.3", "24.3"},
    {1e21, "1e21", "1e21"},
    {1e100, "1e100", "null"},
    {1e-100, "1e-100", "0"},
    {1.7976931348623157e308, "1.797693135e308", "null"},
    {2.2250738585072014e-308, "2.225073859e-308", "0"},
    {5e-324, "4.940656458e-324", "0"},
    {9.9999999999999991e-06, "10e-6", nullptr},
    {NAN, "null", "null"},
    {HUGE_VAL, "null", "null"},
    {-HUGE_VAL, "null", "null"},
};

// Each row becomes a test of its own, so one mismatch does not hide the rows after it.
INSTANTIATE_TEST_SUITE_P(Vectors, FloatText, ::testing::ValuesIn(kFloats));

TEST(Serialize, ParsedNumbersRoundTrip) {
  // Short decimals are held at float precision, so they come back with the float budget. The
  // decimal scaling is the library's, one rounded product per power of ten, so some of them land
  // one step off the nearest float and print one digit off ("8.9" -> 8.900001).
  struct {
    const char* in;
    // Text without a point or exponent stays an integer while it fits 64 bits, so "10000000" comes
    // back unchanged whereas "1e7" comes back as 1e7.
    const char* out;
  } cases[] = {
      {"0.1", "0.1"},
      {"100.0", "100"},
      {"51.001", "51.001"},
      {"1e12", "1e12"},
      {"1000000000000", "1000000000000"},
      {"1e-7", "1e-7"},
      {"3.14159265359", "3.141592654"},
      {"2147483647.0", "2.147483647e9"},
      {"2147483647", "2147483647"},
      {"0.000123456", "0.000123"},
      {"0.00012345678", "0.000123457"},
      {"1234.5678", "1234.5678"},
      {"8388607.5", "8388608"},
      {"1e7", "1e7"},
      {"10000000", "10000000"},
      {"-0.0", "0"},
      {"0.0019792", "0.001979"},
      {"1.5e-5", "0.000015"},
      // One step off the nearest float, as on the controller.
      {"8.9", "8.900001"},
      {"9.4", "9.400001"},
      {"9.9", "9.900001"},
      {"-8.4", "-8.400001"},
      {"8.06", "8.059999"},
      {"9.39", "9.389999"},
      {"90.51", "90.50999"},
      {"8567.86", "8567.859"},
      {"87.928", "87.92799"},
      {"5e-6", "4.999999e-6"},
      // Exponents past 308 give infinity or zero at once; subnormals are lost.
      {"1e400", "null"},
      {"-1e400", "null"},
      {"1e-400", "0"},
      {"5e-324", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      // Past 64 bits: the digit that overflows is lost but its factor of ten is kept.
      {"18446744073709551616", "1.844674e20"},
      {"-9223372036854775809", "-9.223372037e18"},
      {"123456789012345678901234567890", "1.23456789e29"},
  };
  for (const auto& c : cases) {
    JsonDocument doc;
    // A parse error ends the whole test here, since there would be nothing meaningful to compare.
    // A wrong text below only fails its own row and the loop goes on.
    ASSERT_EQ(deserializeJson(doc, std::string("[") + c.in + "]"), DeserializationError::Ok)
        << c.in;
    EXPECT_EQ(compact(doc), std::string("[") + c.out + "]") << c.in;
  }
}

TEST(Serialize, ParsedNumberValues) {
  // The value each text reads to on the controller, bit for bit: float-held values widened, and
  // the double scaling's own rounding for longer mantissas.
  struct {
    const char* in;
    // Written with enough digits to name one exact double. For "0.1" that is the float nearest to
    // 0.1, widened: 0.10000000149011612.
    double value;
  } cases[] = {
      {"0.1", 0.10000000149011612},
      {"4.2", 4.2000002861022949},  // the nearest float is 4.1999998092651367
      {"51.001", 51.000999450683594},
      {"12.34", 12.340000152587891},
      {"0.001", 0.0010000000474974513},
      {"1e12", 999999995904.0},
      {"0.000123456", 0.00012345600407570601},
      {"255.60", 255.59999084472656},  // the nearest float is 255.60000610351562
      {"0.0003", 0.00029999998514540493},
      {"5e-6", 4.9999994189420249e-06},
      {"3.14159265359", 3.1415926535900005},
      {"9561.161", 9561.1610000000019},
      {"1234.5678", 1234.5678},
      {"8388607.5", 8388607.5},
      {"18446744073709551616", 1.8446744073709552e20},
      {"-0.0", -0.0},
  };
  for (const auto& c : cases) {
    JsonDocument doc;
    ASSERT_EQ(deserializeJson(doc, std::string("[") + c.in + "]"), DeserializationError::Ok)
        << c.in;
    double v = doc[0].as<double>();
    // Exact equality is intended. A tolerance would accept the nearest float for "4.2" (4.1999998)
    // in place of the expected 4.2000003.
    EXPECT_EQ(v, c.value) << c.in;
    // -0.0 == 0.0 is true, so the comparison above cannot tell them apart, and the printed form is
    // "0" for both. The sign bit is what shows that "-0.0" keeps its sign.
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.in;
  }
}

// The 64-bit limits show that integers are not printed by way of a double: INT64_MAX would round
// to 9223372036854775808 there and end in 8 instead of 7.
TEST(Serialize, Integers) {
  JsonDocument doc;
  // The document starts out null; the first add turns its root into an array.
  doc.add(2147483647);
  doc.add(INT32_MIN);
  doc.add(4294967295u);
  doc.add(INT64_MAX);
  doc.add(INT64_MIN);
  doc.add(UINT64_MAX);
  doc.add(0);
  doc.add(-5L);
  EXPECT_EQ(compact(doc),
            "[2147483647,-2147483648,4294967295,9223372036854775807,-9223372036854775808,"
            "18446744073709551615,0,-5]");
}

TEST(Serialize, StringEscaping) {
  JsonDocument doc;
  // The length of 18 counts bytes, the last two being one UTF-8 character. It must be kept in step
  // with the literal when characters are added or removed.
  doc["s"] = std::string("q\"b\\/'\b\f\n\r\t\x01\x0B\x1B\x1F\x7F\xC3\xA9", 18);
  // The explicit length keeps the NUL and the "b" after it; built from the bare literal, the
  // string would end at "a".
  doc["nul"] = std::string("a\0b", 3);
  doc["q\"k\n"] = 1;
  // Quote, backslash, \b, \f, \n, \r, \t and NUL are escaped, in keys as well as values. The
  // slash, the single quote, the other control characters used here and the UTF-8 bytes pass
  // through unchanged.
  EXPECT_EQ(compact(doc),
            "{\"s\":\"q\\\"b\\\\/'\\b\\f\\n\\r\\t\x01\x0B\x1B\x1F\x7F\xC3\xA9\","
            "\"nul\":\"a\\u0000b\",\"q\\\"k\\n\":1}");
}

TEST(Serialize, PrettyLayout) {
  JsonDocument doc;
  // The returned error converts to true on failure, so ASSERT_FALSE means that the parse
  // succeeded.
  ASSERT_FALSE(deserializeJson(doc, "{\"a\":1,\"b\":[true,null,\"x\"],\"c\":{\"d\":{\"e\":[]}}}"));
  const std::string expected =
      "{\r\n"
      "  \"a\": 1,\r\n"
      "  \"b\": [\r\n"
      "    true,\r\n"
      "    null,\r\n"
      "    \"x\"\r\n"
      "  ],\r\n"
      "  \"c\": {\r\n"
      "    \"d\": {\r\n"
      "      \"e\": []\r\n"
      "    }\r\n"
      "  }\r\n"
      "}";
  EXPECT_EQ(pretty(doc), expected);
  EXPECT_EQ(expected.size(), 111u);
  // Measuring has to agree with writing byte for byte, with each line end counted as two
  // characters.
  EXPECT_EQ(measureJsonPretty(doc), 111u);
  EXPECT_EQ(compact(doc), "{\"a\":1,\"b\":[true,null,\"x\"],\"c\":{\"d\":{\"e\":[]}}}");

  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"[1,[2,[3]],{\"k\":\"v\"}]",
       "[\r\n  1,\r\n  [\r\n    2,\r\n    [\r\n      3\r\n    ]\r\n  ],\r\n  {\r\n    \"k\": "
       "\"v\"\r\n  }\r\n]"},
      {"{\"a\":{}}", "{\r\n  \"a\": {}\r\n}"},
      {"[[]]", "[\r\n  []\r\n]"},
      {"{}", "{}"},
      {"5", "5"},
      {"\"s\"", "\"s\""},
  };
  for (const auto& c : cases) {
    // The document is reused, which works because each parse replaces what the previous one left.
    ASSERT_FALSE(deserializeJson(doc, c.in)) << c.in;
    EXPECT_EQ(pretty(doc), c.out) << c.in;
  }
}

TEST(Serialize, EmptyDocumentIsNull) {
  JsonDocument doc;
  EXPECT_EQ(compact(doc), "null");
  EXPECT_EQ(pretty(doc), "null");
  EXPECT_EQ(measureJson(doc), 4u);
  JsonVariant unbound;
  std::string out;
  serializeJson(unbound, out);
  EXPECT_EQ(out, "null");
  // The string still holds "null" from the call before. Were the text appended, the result would
  // be "nullnull".
  serializeJson(doc["missing"], out);
  EXPECT_EQ(out, "null");
}

TEST(Serialize, Destinations) {
  JsonDocument doc;
  doc["key"] = "a long enough value";
  ASSERT_EQ(measureJson(doc), 29u);

  // std::string: replaced, not appended.
  std::string s = "old";
  EXPECT_EQ(serializeJson(doc, s), 29u);
  EXPECT_EQ(s, "{\"key\":\"a long enough value\"}");

  // Fixed buffer: terminated when it fits, cut to the exact size without terminator otherwise.
  char big[64];
  EXPECT_EQ(serializeJson(doc, big), 29u);
  EXPECT_STREQ(big, "{\"key\":\"a long enough value\"}");
  char small[11];
  memset(small, '#', sizeof(small));
  // Only 10 of the 11 bytes are offered. The '#' in the last one must survive, which shows that
  // neither text nor a terminator is written past the given size.
  EXPECT_EQ(serializeJson(doc, small, 10), 10u);
  EXPECT_EQ(std::string(small, 11), "{\"key\":\"a #");
  // The result is the number of characters written, 3, and not the 29 that the whole text needs.
  EXPECT_EQ(serializeJson(doc, static_cast<void*>(big), 3), 3u);

  // Print-like destinations receive the text one character at a time.
  struct Collect {
    std::string text;
    int calls = 0;
    // This one member is enough for the serializer to accept the type as a destination. Counting
    // the calls lets the test compare them with the length of the text.
    size_t write(uint8_t c) {
      ++calls;
      text += static_cast<char>(c);
      return 1;
    }
  } sink;
  EXPECT_EQ(serializeJsonPretty(doc, sink), measureJsonPretty(doc));
  EXPECT_EQ(sink.text, "{\r\n  \"key\": \"a long enough value\"\r\n}");
  EXPECT_EQ(sink.calls, static_cast<int>(sink.text.size()));

  // Parts of a document serialize on their own.
  ASSERT_FALSE(deserializeJson(doc, "{\"o\":{\"x\":[1,2]}}"));
  EXPECT_EQ(serializeJson(doc["o"], s), 11u);
  EXPECT_EQ(s, "{\"x\":[1,2]}");
  serializeJson(doc["o"]["x"].as<JsonArray>(), s);
  EXPECT_EQ(s, "[1,2]");
}

TEST(Serialize, InsertionOrderAndReassignment) {
  JsonDocument doc;
  doc["a"] = 1;
  doc["b"] = 2;
  doc["a"] = 3;
  doc["c"] = 4;
  EXPECT_EQ(compact(doc), "{\"a\":3,\"b\":2,\"c\":4}");
  // Removal gives up the member's place, so writing "b" again puts it last, unlike the
  // reassignment of "a" above.
  doc.remove("b");
  doc["b"] = 5;
  EXPECT_EQ(compact(doc), "{\"a\":3,\"c\":4,\"b\":5}");

  // Keys built at run time, as reports do.
  doc.clear();
  char key[48];
  for (int n = 1; n <= 3; ++n) {
    // The same buffer is overwritten for each key, so the document has to keep its own copy of the
    // characters; otherwise earlier members would change their names.
    snprintf(key, sizeof(key), "Pressure%d_STATE", n);
    doc[key] = n * 10;
    snprintf(key, sizeof(key), "Station%d_MODE", n);
    doc[key] = "RUN";
  }
  EXPECT_EQ(compact(doc),
            "{\"Pressure1_STATE\":10,\"Station1_MODE\":\"RUN\",\"Pressure2_STATE\":20,"
            "\"Station2_MODE\":\"RUN\",\"Pressure3_STATE\":30,\"Station3_MODE\":\"RUN\"}");
}

TEST(Serialize, NestedWritesCreateObjects) {
  JsonDocument doc;
  doc["a"]["b"]["c"] = 1;
  // Writing index 2 of a list that does not exist yet creates the array and fills places 0 and 1
  // with null.
  doc["list"][2] = "x";
  JsonObject o = doc["o"].to<JsonObject>();
  o["k"] = true;
  JsonArray arr = doc["arr"].to<JsonArray>();
  arr.add(1);
  arr.add("two");
  arr.add<JsonObject>()["three"] = 3;
  // Handles stay valid while siblings are appended.
  doc["later"] = 1;
  // The new member must land inside "o", ahead of "arr" and "later" in the output, although both
  // were added after the handle was taken.
  o["k2"] = false;
  EXPECT_EQ(compact(doc),
            "{\"a\":{\"b\":{\"c\":1}},\"list\":[null,null,\"x\"],\"o\":{\"k\":true,\"k2\":false},"
            "\"arr\":[1,\"two\",{\"three\":3}],\"later\":1}");
  // Writes through a member on a non-object are ignored.
  JsonDocument arrayRoot;
  arrayRoot.to<JsonArray>();
  EXPECT_FALSE(arrayRoot["k"].set(1));
  EXPECT_EQ(compact(arrayRoot), "[]");
  // The write was refused because the root is an array, not for lack of memory, so the overflow
  // flag stays unset.
  EXPECT_FALSE(arrayRoot.overflowed());
}

TEST(Serialize, CopyBetweenDocuments) {
  JsonDocument src;
  ASSERT_FALSE(deserializeJson(src, "{\"x\":[1,{\"y\":2}]}"));
  JsonDocument dst;
  dst["copy"] = src["x"];
  dst["whole"] = src;
  EXPECT_EQ(compact(dst), "{\"copy\":[1,{\"y\":2}],\"whole\":{\"x\":[1,{\"y\":2}]}}");
  JsonDocument clone(src);
  // Clearing the source before looking at the clone proves that the copy is deep: a clone sharing
  // its storage would lose its members here.
  src.clear();
  EXPECT_EQ(compact(clone), "{\"x\":[1,{\"y\":2}]}");
}

}  // namespace
