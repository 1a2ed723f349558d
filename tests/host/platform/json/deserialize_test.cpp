// Parsing: error names, what stays in the document, the lenient grammar, nesting and duplicates.
#include <ArduinoJson.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Parses JSON text with deserializeJson and checks both the error that comes back and what the
// document holds afterwards, because a failed parse can leave a partial result. Content is
// compared as one string: compact writes the document back as text without white space, so member
// order, nulls and escapes all count. The table-driven test runs each row of kErrors against a
// fresh document. The separate tests cover what a plain table row cannot carry: explicit lengths,
// raw NUL bytes, other nesting limits, very long tokens and one document reused over several
// parses.
std::string compact(const JsonDocument& doc) {
  std::string out;
  serializeJson(doc, out);
  return out;
}

// The pointers refer to string literals, so copying a row is cheap and leaves nothing to free.
// Input goes to the parser as a C string and therefore ends at its first NUL; rows that need a raw
// NUL byte belong in a separate test.
struct ParseCase {
  const char* input;
  const char* error;
  const char* doc;  // compact text of what the document holds afterwards
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it, a failing row would be printed as raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << "input `" << c.input << "`";
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ErrorAndDocument) {
  const ParseCase& c = GetParam();
  JsonDocument doc;
  // If this member survived, the row for a lone closing brace would leave {"stale":1} instead of
  // null.
  doc["stale"] = 1;  // every parse starts from an empty document
  // The limit is passed explicitly because the nesting rows are written for exactly ten levels.
  DeserializationError err = deserializeJson(doc, c.input, DeserializationOption::NestingLimit(10));
  // The names are compared by content, as EXPECT_EQ on two C strings would compare only addresses.
  // The document is checked after a failure too, so each row also pins what survives an error.
  EXPECT_STREQ(err.c_str(), c.error);
  EXPECT_EQ(compact(doc), c.doc);
}

// The partial results follow from when a value is stored. An array element exists before its value
// is read, so "[1," leaves [1,null]. An object member appears only after its colon, so {"a" leaves
// {} while {"a": leaves a null member. A literal takes its value from its first letter, so "tru"
// leaves true and a text starting with f leaves false even though both fail. The no-break space
// row splits its literal because \xA01 would be read as one hex escape.
const ParseCase kErrors[] = {
    // Nothing but white space.
    {"", "EmptyInput", "null"},
    {" ", "EmptyInput", "null"},
    {" \t\r\n", "EmptyInput", "null"},
    // White space is only space, tab, CR, LF.
    {"\f1", "InvalidInput", "null"},
    {"\v1", "InvalidInput", "null"},
    {"\xC2\xA0"
     "1",
     "InvalidInput", "null"},
    {"\xEF\xBB\xBF{}", "InvalidInput", "null"},
    // Cut input keeps what was built.
    {"{", "IncompleteInput", "{}"},
    {"[", "IncompleteInput", "[]"},
    {"{\"a\"", "IncompleteInput", "{}"},
    {"{\"a\":", "IncompleteInput", "{\"a\":null}"},
    {"{\"a\":1", "IncompleteInput", "{\"a\":1}"},
    {"{\"a\":1,", "IncompleteInput", "{\"a\":1}"},
    {"[1", "IncompleteInput", "[1]"},
    {"[1,", "IncompleteInput", "[1,null]"},
    {"\"abc", "IncompleteInput", "null"},
    {"\"abc\\", "IncompleteInput", "null"},
    {"'\\u00", "IncompleteInput", "null"},
    {"tru", "IncompleteInput", "true"},
    {"fals", "IncompleteInput", "false"},
    {"nul", "IncompleteInput", "null"},
    {"{\"id\":\"motion\",\"cmd\":\"sp", "IncompleteInput", "{\"id\":\"motion\",\"cmd\":null}"},
    // Syntax errors.
    {"}", "InvalidInput", "null"},
    {"]", "InvalidInput", "null"},
    {",", "InvalidInput", "null"},
    {":", "InvalidInput", "null"},
    {"x", "InvalidInput", "null"},
    {"-", "InvalidInput", "null"},
    {"+", "InvalidInput", "null"},
    {"--1", "InvalidInput", "null"},
    {"1-2", "InvalidInput", "null"},
    {"1e5e5", "InvalidInput", "null"},
    {"1.2.3", "InvalidInput", "null"},
    {"{\"a\":1,}", "InvalidInput", "{\"a\":1}"},
    {"[1,]", "InvalidInput", "[1,null]"},
    {"[,1]", "InvalidInput", "[null]"},
    {"{,}", "InvalidInput", "{}"},
    {"{\"a\" 1}", "InvalidInput", "{}"},
    {"{\"a\":1 \"b\":2}", "InvalidInput", "{\"a\":1}"},
    {"[1 2]", "InvalidInput", "[1]"},
    {"{\"key\"}", "InvalidInput", "{}"},
    {"{key}", "InvalidInput", "{}"},
    {"nulL", "InvalidInput", "null"},
    {"tru3", "InvalidInput", "true"},
    {"TRUE", "InvalidInput", "null"},
    {"Null", "InvalidInput", "null"},
    {"[truex]", "InvalidInput", "[true]"},
    {"{\"a\":nullx}", "InvalidInput", "{\"a\":null}"},
    {"NaN", "InvalidInput", "null"},
    {"-Infinity", "InvalidInput", "null"},
    {"[NaN]", "InvalidInput", "[null]"},
    {"/*c*/1", "InvalidInput", "null"},
    {"[1/*c*/]", "InvalidInput", "[1]"},
    {"\"\\x41\"", "InvalidInput", "null"},
    {"\"\\q\"", "InvalidInput", "null"},
    {"'\\u'", "InvalidInput", "null"},
    {"'\\u000g'", "InvalidInput", "null"},
    {"\"\\u12\"", "InvalidInput", "null"},
    {"force an esp exception", "InvalidInput", "false"},
    {"{a-b:1}", "InvalidInput", "{}"},
    {"{$a:1}", "InvalidInput", "{}"},
    {"{:1}", "InvalidInput", "{}"},
    // A number at the root must end the input; it stays in the document.
    {"5", "Ok", "5"},
    {"5\n", "InvalidInput", "5"},
    {"5 ", "InvalidInput", "5"},
    {"5\r\n", "InvalidInput", "5"},
    {"1 2", "InvalidInput", "1"},
    {"12abc", "InvalidInput", "12"},
    {"1,", "InvalidInput", "1"},
    {"2]", "InvalidInput", "2"},
    {"0x10", "InvalidInput", "0"},
    {"1_000", "InvalidInput", "1"},
    // Other roots: only the first complete value is read.
    {"truex", "Ok", "true"},
    {"nullx", "Ok", "null"},
    {"true false", "Ok", "true"},
    {"\"a\" \"b\"", "Ok", "\"a\""},
    {"{}x", "Ok", "{}"},
    {"{} {}", "Ok", "{}"},
    {"[1] [2]", "Ok", "[1]"},
    {"{\"a\":1}garbage", "Ok", "{\"a\":1}"},
    {"{\"a\":1}}", "Ok", "{\"a\":1}"},
    {"[1]]", "Ok", "[1]"},
    {"{\"a\":1},", "Ok", "{\"a\":1}"},
    {"{\"a\":5}\n", "Ok", "{\"a\":5}"},
    {"true\n", "Ok", "true"},
    {"null\r\n", "Ok", "null"},
    {"\"x\"   ", "Ok", "\"x\""},
    // Leniencies: quotes, unquoted keys, loose numbers, raw control bytes.
    {"{'a':'it\"s'}", "Ok", "{\"a\":\"it\\\"s\"}"},
    {"{a:1}", "Ok", "{\"a\":1}"},
    {"{_k_e_y_:42}", "Ok", "{\"_k_e_y_\":42}"},
    {"{1:2}", "Ok", "{\"1\":2}"},
    {"{null:\"v\"}", "Ok", "{\"null\":\"v\"}"},
    {"{`a`:1}", "Ok", "{\"`a`\":1}"},
    {" { a : 1 , 'b' :2 } ", "Ok", "{\"a\":1,\"b\":2}"},
    {"[+1,01,00,-01,1.,.5,-.5,+.5,1e,1e+,1e-,-0]", "Ok", "[1,1,0,-1,1,0.5,-0.5,0.5,1,1,1,0]"},
    {"[.]", "Ok", "[0]"},
    {"\"a\tb\x01\"", "Ok", "\"a\\tb\x01\""},
    {"\"\xFF\xFE\"", "Ok", "\"\xFF\xFE\""},
    {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\'\"]", "Ok", "[\"\\\"\\\\/\\b\\f\\n\\r\\t'\"]"},
    // Nesting: ten levels pass, the eleventh is refused but stays in the document, empty.
    {"[[[[[[[[[[1]]]]]]]]]]", "Ok", "[[[[[[[[[[1]]]]]]]]]]"},
    {"[[[[[[[[[[[1]]]]]]]]]]]", "TooDeep", "[[[[[[[[[[[]]]]]]]]]]]"},
    {"{a:{a:{a:{a:{a:{a:{a:{a:{a:{a:{}}}}}}}}}}}", "TooDeep",
     "{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{}}}}}}}}}}}"},
    {"[[[[[[[[[[", "IncompleteInput", "[[[[[[[[[[]]]]]]]]]]"},
    {"[[[[[[[[[[[", "TooDeep", "[[[[[[[[[[[]]]]]]]]]]]"},
    {"{a:[{b:[{c:[{d:[{e:[{f:[", "TooDeep", "{\"a\":[{\"b\":[{\"c\":[{\"d\":[{\"e\":[{}]}]}]}]}]}"},
    // An exponent past 308 ends the number at once (infinity, or zero when negative) and the rest
    // of its characters (digits, e, E, +, -, .) are skipped unread.
    {"1e655e", "Ok", "null"},
    {"[0e800+,]", "InvalidInput", "[null,null]"},
    {"{x:\"x\",n:1e810+,x:\"i\"x", "InvalidInput", "{\"x\":\"i\",\"n\":null}"},
    {"[1e-400.5e+,-1e309--]", "Ok", "[0,null]"},
    {"[1e308e]", "InvalidInput", "[null]"},
    // Escape digits are decoded by arithmetic: ':' to '?' are 10 to 15, '`' is 9.
    {"[\"\\u004:\"]", "Ok", "[\"J\"]"},
    {"[\"\\u00<?\"]", "Ok", "[\"\xC3\x8F\"]"},
    {"[\"\\u006`\"]", "Ok", "[\"i\"]"},
    {"\"\\u:", "IncompleteInput", "null"},
    {"\"\\u@\"", "InvalidInput", "null"},
    {"\"\\u/\"", "InvalidInput", "null"},
    {"\"\\uG\"", "InvalidInput", "null"},
    // Repeated keys: one member, last value, first place.
    {"{\"a\":1,\"a\":2}", "Ok", "{\"a\":2}"},
    {"{\"a\":1,\"b\":2,\"a\":3}", "Ok", "{\"a\":3,\"b\":2}"},
    {"{a:{b:{c:1}},a:2}", "Ok", "{\"a\":2}"},
    {"{\"a\":{\"x\":1},\"a\":null}", "Ok", "{\"a\":null}"},
};

// Each row becomes a test of its own, named by its index, so inserting a row renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Vectors, ParseTable, ::testing::ValuesIn(kErrors));

TEST(Deserialize, NullPointerIsEmptyInput) {
  JsonDocument doc;
  // The cast gives the argument the type of a C string; a bare nullptr would have the type
  // std::nullptr_t.
  EXPECT_EQ(deserializeJson(doc, static_cast<const char*>(nullptr)),
            DeserializationError::EmptyInput);
  // A null pointer counts as empty even with a length of 5, so the length must not lead to a read
  // through it.
  EXPECT_EQ(deserializeJson(doc, nullptr, 5), DeserializationError::EmptyInput);
}

TEST(Deserialize, NulByteEndsInput) {
  JsonDocument doc;
  const char text[] = "[1,2]\0garbage";
  // sizeof counts the terminator the compiler adds, so one is subtracted: the length is 13,
  // covering the five characters of the array, the NUL and the seven of "garbage".
  EXPECT_EQ(deserializeJson(doc, text, sizeof(text) - 1), DeserializationError::Ok);
  EXPECT_EQ(compact(doc), "[1,2]");
  // The length is given because a string built from the pointer alone would stop at the NUL.
  EXPECT_EQ(deserializeJson(doc, std::string(text, sizeof(text) - 1)), DeserializationError::Ok);
  EXPECT_EQ(compact(doc), "[1,2]");
  const char cut[] = "\"a\0b\"";
  // The closing quote lies within the five bytes passed but behind the NUL, so the string counts
  // as cut off.
  EXPECT_EQ(deserializeJson(doc, cut, sizeof(cut) - 1), DeserializationError::IncompleteInput);
}

TEST(Deserialize, LengthBoundsTheInput) {
  JsonDocument doc;
  // Four bytes leave out the closing bracket: both elements are already stored, yet the array is
  // incomplete.
  EXPECT_EQ(deserializeJson(doc, "[1,2]", 4), DeserializationError::IncompleteInput);
  EXPECT_EQ(compact(doc), "[1,2]");
  // The end of the length counts as the end of input, which a number at the root needs in order to
  // succeed.
  EXPECT_EQ(deserializeJson(doc, "12345", 2), DeserializationError::Ok);
  EXPECT_EQ(compact(doc), "12");
}

TEST(Deserialize, CustomNestingLimit) {
  JsonDocument doc;
  EXPECT_EQ(deserializeJson(doc, "[[1]]", DeserializationOption::NestingLimit(2)),
            DeserializationError::Ok);
  EXPECT_EQ(deserializeJson(doc, "[[[1]]]", DeserializationOption::NestingLimit(2)),
            DeserializationError::TooDeep);
  // Even an empty object uses up one level, so a limit of 0 refuses it, while the plain number
  // below opens no level and passes.
  EXPECT_EQ(deserializeJson(doc, "{}", DeserializationOption::NestingLimit(0)),
            DeserializationError::TooDeep);
  EXPECT_EQ(deserializeJson(doc, "7", DeserializationOption::NestingLimit(0)),
            DeserializationError::Ok);
  // The default limit is ten.
  EXPECT_EQ(deserializeJson(doc, "[[[[[[[[[[[]]]]]]]]]]]"), DeserializationError::TooDeep);
}

TEST(Deserialize, ErrorObject) {
  DeserializationError ok;
  DeserializationError bad(DeserializationError::TooDeep);
  // The object converts to true when there is an error. That is why other tests here write
  // ASSERT_FALSE around a parse that must succeed.
  EXPECT_FALSE(ok);
  EXPECT_TRUE(bad);
  EXPECT_EQ(bad.code(), DeserializationError::TooDeep);
  EXPECT_TRUE(bad == DeserializationError::TooDeep);
  EXPECT_TRUE(DeserializationError::Ok == ok);
  EXPECT_TRUE(bad != ok);
  EXPECT_STREQ(DeserializationError(DeserializationError::NoMemory).c_str(), "NoMemory");
}

TEST(Deserialize, UnicodeEscapes) {
  struct {
    const char* input;
    std::string value;
  } cases[] = {
      {"\"\\u00e9\\u00C9\"", "\xC3\xA9\xC3\x89"},
      {"\"\\u20AC\"", "\xE2\x82\xAC"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\ud83d\"", ""},                  // lone high surrogate vanishes
      {"\"\\ud83dA\"", "A"},                //
      {"\"\\ude00\"", "\xF0\x90\x88\x80"},  // lone low surrogate: as the library does
      {"\"wx\\u0000yz\"", std::string("wx\0yz", 5)},
  };
  for (const auto& c : cases) {
    JsonDocument doc;
    // ASSERT leaves the whole test, so the cases after a failing one do not run.
    ASSERT_EQ(deserializeJson(doc, c.input), DeserializationError::Ok) << c.input;
    EXPECT_EQ(doc.as<std::string>(), c.value) << c.input;
  }
  JsonDocument doc;
  // Both keys begin with k and a NUL, so a comparison that stopped at the NUL would merge them and
  // leave one member.
  ASSERT_FALSE(deserializeJson(doc, "{\"k\\u0000a\":1,\"k\\u0000b\":2}"));
  EXPECT_EQ(doc.size(), 2u);
  EXPECT_EQ(compact(doc), "{\"k\\u0000a\":1,\"k\\u0000b\":2}");
}

// Repeated keys are recognised by their whole length, NULs included (as since 7.3; 7.2 compared
// them up to the first NUL and merged "a" and "a\u0000").
TEST(Deserialize, KeysWithANulAreComparedWhole) {
  // The first text is the input and the second the expected output. In the row with three members,
  // the third repeats the first key in full, so its value 3 lands in the first place while the key
  // ending in c stays separate.
  const std::pair<const char*, const char*> cases[] = {
      {"{\"a\":1,\"a\\u0000\":2}", "{\"a\":1,\"a\\u0000\":2}"},
      {"{\"a\\u0000\":1,\"a\":2}", "{\"a\\u0000\":1,\"a\":2}"},
      {"{\"a\\u0000\":1,\"a\\u0000\":2}", "{\"a\\u0000\":2}"},
      {"{\"a\\u0000b\":1,\"a\\u0000c\":2,\"a\\u0000b\":3}", "{\"a\\u0000b\":3,\"a\\u0000c\":2}"},
      {"{\"\\u0000\":1,\"\":2}", "{\"\\u0000\":1,\"\":2}"},
  };
  for (const auto& c : cases) {
    JsonDocument doc;
    ASSERT_EQ(deserializeJson(doc, c.first), DeserializationError::Ok) << c.first;
    EXPECT_EQ(compact(doc), c.second) << c.first;
  }
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"a\":1,\"a\\u0000\":2}"));
  EXPECT_EQ(doc["a"], 1);
  // Look-ups compare the whole length as well. The key needs its explicit length of 2, since "a\0"
  // taken as a C string would find the member "a" and give 1.
  EXPECT_EQ(doc[std::string("a\0", 2)], 2);
}

TEST(Deserialize, LongStringsAndNumbers) {
  JsonDocument doc;
  // The longest string accepted has 65535 characters, the largest 16-bit value; one more gives
  // NoMemory.
  std::string fits = "\"" + std::string(65535, 'x') + "\"";
  EXPECT_EQ(deserializeJson(doc, fits), DeserializationError::Ok);
  std::string tooLong = "\"" + std::string(65536, 'x') + "\"";
  EXPECT_EQ(deserializeJson(doc, tooLong), DeserializationError::NoMemory);
  EXPECT_TRUE(doc.overflowed());
  // An unquoted key that is too long also reports NoMemory, not a syntax error.
  std::string longKey = "{" + std::string(70000, 'k') + ":1}";
  EXPECT_EQ(deserializeJson(doc, longKey), DeserializationError::NoMemory);

  // Number tokens stop after 63 characters.
  EXPECT_EQ(deserializeJson(doc, std::string(63, '1')), DeserializationError::Ok);
  // The 64th digit is left over after the token, and a number at the root must end the input.
  // Inside an array, a leftover digit stands where a comma or bracket is due, with the same error.
  EXPECT_EQ(deserializeJson(doc, std::string(64, '1')), DeserializationError::InvalidInput);
  EXPECT_EQ(deserializeJson(doc, "[" + std::string(70, '1') + "]"),
            DeserializationError::InvalidInput);
}

TEST(Deserialize, ReusedDocumentIsCleared) {
  JsonDocument doc;
  ASSERT_FALSE(deserializeJson(doc, "{\"a\":1,\"b\":[1,2,3]}"));
  // The failing parse stores nothing of its own, so a null document shows that the old members
  // were dropped despite the error.
  EXPECT_EQ(deserializeJson(doc, "}"), DeserializationError::InvalidInput);
  EXPECT_TRUE(doc.isNull());
  ASSERT_FALSE(deserializeJson(doc, "[true]"));
  EXPECT_EQ(compact(doc), "[true]");
}

}  // namespace
