// Parsing of HTTP requests: completeness, the command a request carries, percent decoding.
#include <nlohmann/json.hpp>

#include <string>

#include "unit/comms/comms_fixture.h"

namespace qtest {
namespace {

// Requests go straight into the poller's buffer, without a socket, so the cases test parsing
// alone.
class HttpRequestTest : public CommsTest {
 protected:
  void setRequest(const std::string& req) {
    // Strictly less, to leave room for the terminator; text, terminator and index must agree, as
    // they would after a real receive.
    ASSERT_LT(req.size(), sizeof c_->_httpReq);
    memcpy(c_->_httpReq, req.data(), req.size());
    c_->_httpReq[req.size()] = '\0';
    c_->_httpReqIdx = static_cast<uint16_t>(req.size());
  }
  // The command for a GET of `target`, or "<none>".
  std::string commandFor(const std::string& target) {
    setRequest("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    return extract();
  }
  // The buffer has the poller's own line size, so long commands are cut here as in the tests
  // below, to 255 characters.
  std::string extract() {
    char out[QELO_CommsPoller::MSG_MAX];
    return c_->extractHttpJson(out, sizeof out) ? std::string(out) : std::string("<none>");
  }
};

struct ExtractCase {
  const char* target;
  const char* command;
};

// No query, or an empty one, asks for everything. An object in the query is taken as it is;
// otherwise the first key=value pair becomes an object with a string value, and later pairs are
// dropped. A plus sign turns into a space, and an incomplete or invalid percent sequence stays as
// written.
TEST_F(HttpRequestTest, GetQueryForms) {
  const ExtractCase cases[] = {
      {"/json", "{\"GET\":\"ALL\"}"},
      {"/json?", "{\"GET\":\"ALL\"}"},
      {"/json?cmd=%7B%22GET%22%3A%22ALL%22%7D", "{\"GET\":\"ALL\"}"},
      {"/json?data=%7B%22GET%22%3A%22ALL%22%7D", "{\"GET\":\"ALL\"}"},
      {"/json?json=%7B%22GET%22%3A%22ALL%22%7D", "{\"GET\":\"ALL\"}"},
      {"/json?cmd=hello", "<none>"},
      {"/json?STOP=1", "{\"STOP\":\"1\"}"},
      {"/json?a=1&b=2", "{\"a\":\"1\"}"},
      {"/json?noequals", "<none>"},
      {"/json?x=1&y={\"GET\":\"ALL\"}", "{\"GET\":\"ALL\"}"},  // a brace anywhere wins
      {"/jsonx?STOP=1", "{\"STOP\":\"1\"}"},                   // prefix test only
      {"/api?STOP=1", "<none>"},
      {"/api", "<none>"},
      {"/json?Station1_MODE=RUN+NOW", "{\"Station1_MODE\":\"RUN NOW\"}"},
      {"/json?k=50%25", "{\"k\":\"50%\"}"},
      {"/json?k=5%2", "{\"k\":\"5%2\"}"},
      {"/json?k=%zz", "{\"k\":\"%zz\"}"},
      {"/json?=v", "{\"\":\"v\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(commandFor(c.target), c.command) << c.target;
}

TEST_F(HttpRequestTest, RequestWithoutSpaceAfterThePathCarriesNoCommand) {
  // The target ends at the space before the HTTP version; with no such space, even a
  // complete-looking STOP=1 must not be acted on.
  setRequest("GET /json?STOP=1");
  EXPECT_EQ(extract(), "<none>");
}

TEST_F(HttpRequestTest, BodyObjectIsTakenWhateverTheMethodAndPath) {
  // White space before the brace is skipped. The body has 11 bytes against a declared 9, yet the
  // object comes out whole: extraction does not cut at Content-Length, which matters to
  // httpRequestComplete().
  setRequest("POST /json HTTP/1.1\r\nContent-Length: 9\r\n\r\n \r\n\t{\"a\":1}");
  EXPECT_EQ(extract(), "{\"a\":1}");
  setRequest("PUT /anything HTTP/1.1\n\n{\"b\":2}");
  EXPECT_EQ(extract(), "{\"b\":2}");
  setRequest("POST /json HTTP/1.1\r\n\r\nSTOP=1");  // a form body holds no command
  EXPECT_EQ(extract(), "<none>");
  // A body that is not an object falls back to the GET route.
  setRequest("GET /json?STOP=1 HTTP/1.1\r\n\r\nnot json");
  EXPECT_EQ(extract(), "{\"STOP\":\"1\"}");
}

TEST_F(HttpRequestTest, LongBodyIsCutToTheLineSize) {
  // 6 + 400 + 2 = 408 characters, of which the first 255 survive, so the closing quote and brace
  // are lost.
  const std::string body = "{\"k\":\"" + std::string(400, 'v') + "\"}";
  setRequest("POST /json HTTP/1.1\r\n\r\n" + body);
  EXPECT_EQ(extract(), body.substr(0, 255));
}

// Whatever a key=value query holds, the command is one object with exactly that key and value.
TEST_F(HttpRequestTest, KeyValueQueryCannotAddMembers) {
  // The query is percent-encoded, while key and value are the decoded texts expected after JSON
  // parsing. A decoded quote must therefore be escaped in the command, or REBOOT would become a
  // member of its own.
  struct Case {
    const char* query;
    const char* key;
    const char* value;
  } cases[] = {
      {"STOP=1", "STOP", "1"},
      {"a%22%3A%221%22%2C%22REBOOT%22%3A%221=x", "a\":\"1\",\"REBOOT\":\"1", "x"},
      {"k=1%22%2C%22CLEAR_MEMORY%22%3A%221", "k", "1\",\"CLEAR_MEMORY\":\"1"},
      {"k=back%5Cslash%5C", "k", "back\\slash\\"},
      {"k=tab%09nl%0Acr%0Dbell%07", "k", "tab\tnl\ncr\rbell\x07"},
      {"k=nul%01us%1F", "k", "nul\x01us\x1F"},  // the first and last control characters
      {"k=%C3%A9t%C3%A9", "k", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const std::string cmd = commandFor(std::string("/json?") + c.query);
    // With exceptions off, malformed text gives a discarded value, which the is_object() check
    // then reports along with the query.
    auto parsed = nlohmann::json::parse(cmd, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << c.query << " -> " << cmd;
    ASSERT_EQ(parsed.size(), 1u) << cmd;
    ASSERT_TRUE(parsed.contains(c.key)) << cmd;
    EXPECT_EQ(parsed[c.key], c.value) << cmd;
  }
}

TEST_F(HttpRequestTest, OverlongKeyValueCommandNeverBecomesAnObjectWithOtherMembers) {
  // Cut by the line size inside the value: the text stays an unfinished string.
  const std::string value = std::string(240, 'v') + "%22%2C%22REBOOT%22%3A1%7D";
  // The opening {"k":" takes 6 characters and the v's 240, leaving 9 of the 255. The decoded tail
  // needs at least 13, so the cut falls inside it and no closing quote or brace gets through.
  const std::string cmd = commandFor("/json?k=" + value);
  EXPECT_EQ(cmd.size(), 255u);
  EXPECT_TRUE(nlohmann::json::parse(cmd, nullptr, false).is_discarded()) << cmd;
}

// A request is complete once a blank line ends its headers and the body has as many bytes as
// Content-Length declares; {"a":1} has 7, so a declared 8 keeps waiting. Without a recognised
// length the blank line is enough, and a negative length asks for no body. A huge number must not
// wrap round to a small one and pass.
TEST_F(HttpRequestTest, Completeness) {
  struct Case {
    std::string request;
    bool complete;
  } cases[] = {
      {"", false},
      {"GET /json HTTP/1.1\r\nHost: x\r\n", false},
      {"GET /json HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"GET /json HTTP/1.1\n\n", true},
      {"POST /json HTTP/1.1\r\nContent-Length: 7\r\n\r\n{\"a\":1", false},
      {"POST /json HTTP/1.1\r\nContent-Length: 7\r\n\r\n{\"a\":1}", true},
      {"POST /json HTTP/1.1\r\ncontent-length:  7\r\n\r\n{\"a\":1}", true},
      {"POST /json HTTP/1.1\r\ncontent-length: 8\r\n\r\n{\"a\":1}", false},
      // Only the two spellings count.
      {"POST /json HTTP/1.1\r\nCONTENT-LENGTH: 99\r\n\r\n{}", true},
      {"POST /json HTTP/1.1\nContent-Length: 2\n\n{}", true},
      {"POST /json HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n{}", false},
      {"POST /json HTTP/1.1\r\nContent-Length: -5\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    setRequest(c.request);
    EXPECT_EQ(c_->httpRequestComplete(), c.complete) << c.request;
  }
}

// Each sequence is decoded once: a%2Bb gives a plus sign, not a space. In %%41 the first percent
// sign has no two hex digits after it, so it stays and decoding resumes at the next character.
TEST(UrlDecode, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},         {"a+b", "a b"},
      {"%7B%7d", "{}"}, {"%41%4a%4A", "AJJ"},
      {"100%", "100%"}, {"%4", "%4"},
      {"%g1", "%g1"},   {"%%41", "%A"},
      {"a%2Bb", "a+b"}, {"%20%40%7E%30", " @~0"},
  };
  for (const auto& c : cases) {
    char buf[64];
    strcpy(buf, c.in);
    QELO_CommsPoller::urlDecodeInPlace(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  // A null pointer must be accepted; returning without a crash is the whole check.
  QELO_CommsPoller::urlDecodeInPlace(nullptr);
}

TEST(HexNibble, DigitsAndEverythingElse) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(QELO_CommsPoller::hexNibble(digits[i]), values[i]);
  }
  // The explicit length 9 keeps the embedded NUL and what follows it in the string. The slash,
  // colon, at sign, backquote and both g's sit right next to the valid ranges, where an off-by-one
  // comparison would show.
  for (char c : std::string("gG/:@`\0 x", 9)) EXPECT_EQ(QELO_CommsPoller::hexNibble(c), -1);
}

}  // namespace
}  // namespace qtest
