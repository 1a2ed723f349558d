// Recorded sessions: what the recorder writes loads back as the same inputs at the same times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "twin/scenario/http_command.h"
#include "twin/record/recorder.h"
#include "twin/scenario/scenario_writer.h"
#include "twin/scenario/scenario.h"

namespace {

using twin::Action;

// The one event of a scenario holding `lines` at time 0, as the parser gives it back.
Action parseEvent(const std::string& lines) {
  twin::Scenario sc;
  std::string error;
  // The event is a list item indented by two spaces, so the caller's lines need four spaces to
  // become keys of the same item.
  const std::string text = "events:\n  - at: 0\n" + lines;
  EXPECT_TRUE(twin::parseScenario(text, &sc, &error)) << error << "\n" << text;
  EXPECT_EQ(sc.events.size(), 1u) << text;
  // EXPECT does not stop the test, so an empty list returns a default action here instead of being
  // indexed.
  return sc.events.empty() ? Action() : sc.events[0].action;
}

TEST(Record, SerialLinesLoadBackByteForByte) {
  struct Case {
    const char* what;
    std::string line;
    // True where the line is not valid UTF-8 and so cannot be written as YAML text; the event then
    // needs "bytes: true" to be read back.
    bool asBytes;
  } cases[] = {
      {"quotes", R"({"SystemID":"say \"hi\""})", false},
      {"backslashes", R"({"a":"C:\\dir\\"} \ \\)", false},
      {"control characters", std::string{'a', '\t', 'b', '\x01', 'c', '\x7f', '\0', 'd'}, false},
      {"UTF-8 text", "{\"unit\":\"°C € 😀\"}", false},
      {"C1 control and line separators", "a\xC2\x85 b\xE2\x80\xA8 c\xEF\xBB\xBF", false},
      {"a byte that is no UTF-8", "{\"SystemID\":\"\xFF\xFE\"}", true},
      {"a lone continuation byte", "x\x80y", true},
      {"an overlong form", "\xC0\xAF", true},
      {"a surrogate", "\xED\xA0\x80", true},
      {"a sequence cut short", "ab\xE2\x82", true},
      {"quotes beside bytes", "\"\\\xC3", true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a yamlQuoted that never sets the flag
    // fails.
    bool asBytes = !c.asBytes;
    const std::string quoted = twin::yamlQuoted(c.line, &asBytes);
    EXPECT_EQ(asBytes, c.asBytes) << c.what;
    const Action a =
        parseEvent("    send: " + quoted + "\n" + (asBytes ? "    bytes: true\n" : ""));
    EXPECT_EQ(a.kind, Action::Kind::Send) << c.what;
    // Compares whole strings, embedded NUL included, so a line cut at a zero byte would show.
    EXPECT_EQ(a.line, c.line) << c.what << ": " << quoted;
  }
}

TEST(Record, OverLongLineIsKeptWholeAndWarnedAboutOnLoad) {
  // 13 characters before the filler, 300 of filler, the byte FF and the closing quote and brace
  // make the 316 named in the warning.
  const std::string line = "{\"SystemID\":\"" + std::string(300, 'x') + "\xFF\"}";
  bool asBytes = false;
  twin::Scenario sc;
  std::string error;
  ASSERT_TRUE(twin::parseScenario(
      "events:\n  - at: 0\n    send: " + twin::yamlQuoted(line, &asBytes) + "\n    bytes: true\n",
      &sc, &error))
      << error;
  EXPECT_EQ(sc.events[0].action.line, line);
  // Length is a warning and not an error: the session must still load, with the line unshortened.
  ASSERT_EQ(sc.warnings.size(), 1u);
  EXPECT_NE(sc.warnings[0].find("the send line has 316 characters"), std::string::npos)
      << sc.warnings[0];
}

TEST(Record, HttpRequestsReplayAsCommandsOnlyWhereTheControllerGetsTheSameLine) {
  // 23 bytes long, a length that several requests below write out by hand, so changing this
  // command means changing their headers too.
  const std::string cmd = R"({"Station1_MODE":"RUN"})";
  const std::string post = "POST /json HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: " +
                           std::to_string(cmd.size()) + "\r\n\r\n" + cmd;
  // Http replays just the command, and the request around it is made afresh. HttpRequest replays
  // the recorded bytes as they came, for cases where a fresh request could give the controller
  // something else.
  struct Case {
    const char* what;
    std::string request;
    bool peerClosed;
    Action::Kind kind;
  } cases[] = {
      {"a POST of a command", post, false, Action::Kind::Http},
      {"lower-case length header", "PUT /x HTTP/1.1\r\ncontent-length: 23\r\n\r\n" + cmd, false,
       Action::Kind::Http},
      {"the twin's own request", twin::httpCommandRequest(cmd), false, Action::Kind::Http},
      {"a GET with a query", "GET /json?GET=Pressure1_STATE HTTP/1.1\r\n\r\n", false,
       Action::Kind::HttpRequest},
      {"OPTIONS", "OPTIONS /json HTTP/1.1\r\nContent-Length: 23\r\n\r\n" + cmd, false,
       Action::Kind::HttpRequest},
      {"a body shorter than its length", "POST /json HTTP/1.1\r\nContent-Length: 40\r\n\r\n" + cmd,
       false, Action::Kind::HttpRequest},
      {"no length header", "POST /json HTTP/1.1\r\n\r\n" + cmd, false, Action::Kind::HttpRequest},
      {"a body over two lines", "POST / HTTP/1.1\r\nContent-Length: 6\r\n\r\n{\r\n\"\"}", false,
       Action::Kind::HttpRequest},
      {"too large for the endpoint",
       "POST /json HTTP/1.1\r\nX: " + std::string(1400, 'y') + "\r\nContent-Length: 23\r\n\r\n" +
           cmd,
       false, Action::Kind::HttpRequest},
      {"a client that closed first", post, true, Action::Kind::HttpRequest},
      {"nothing sent", "", true, Action::Kind::HttpRequest},
      {"garbage", std::string("\x16\x03\x01\0\xFF", 5), false, Action::Kind::HttpRequest},
  };
  for (const Case& c : cases) {
    const Action a = parseEvent(twin::httpEventLines(c.request, c.peerClosed));
    EXPECT_EQ(a.kind, c.kind) << c.what;
    // A command event holds only the body, while a raw one must hold the full request byte for
    // byte, even when it is empty or contains a NUL.
    EXPECT_EQ(a.line, c.kind == Action::Kind::Http ? cmd : c.request) << c.what;
    EXPECT_EQ(a.close, c.peerClosed) << c.what;
  }
}

class RecorderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qelo-record-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    path_ = std::string(dir) + "/session.yaml";
  }
  std::string text() const {
    std::ifstream f(path_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Feeds single bytes, so the recorder itself has to find where lines end.
  void serial(twin::SessionRecorder& r, const std::string& bytes) {
    for (char c : bytes) r.serialByte(static_cast<uint8_t>(c));
  }
  void http(twin::SessionRecorder& r, int id, const std::string& bytes) {
    // The id ties bytes to a connection; only one announced through accepted() on the HTTP port is
    // recorded.
    for (char c : bytes) r.read(id, static_cast<uint8_t>(c));
  }
  std::string path_;
};

TEST_F(RecorderFile, EventsAtTheTimesTheControllerTookThemInTimeOrder) {
  twin::SessionRecorder r;
  std::string error;
  // The start value lies 296 ms below the 32-bit wrap, so the loaded scenario must keep the full
  // unsigned range.
  ASSERT_TRUE(r.open(path_, {"a test session"}, true, 4294967000u, true, &error)) << error;
  // Times in the file count from here: the scan at 1012 becomes 12, and closing at 2500 gives an
  // end of 1500.
  r.setStart(1000);
  r.scanStarting(1000);
  serial(r, "{\"a\":1}\r\n\n");  // CR LF ends one line, not two
  r.scanStarting(1012);
  serial(r, "{\"b\":");  // begun before a restart: the controller loses it
  r.controllerRestarted();
  // Only this part reaches the restarted controller, so the file must hold "2}" at 12 and nothing
  // of the part before the restart.
  serial(r, "2}\n");
  r.accepted(5, 80);   // accepted in the scan from 1012
  r.accepted(6, 502);  // not the HTTP endpoint: not recorded
  r.scanStarting(1025);
  http(r, 5, "GET /json HTTP/1.1\r\n");
  r.scanStarting(1040);
  serial(r, "{\"c\":3}\n");  // taken while the request is still open: written after it
  http(r, 5, "\r\n");        // the last byte: replayed from the scan before, at 1025
  // An action brings its own time, 1050, and so lands at 50 although the last scan began at 1040.
  r.action({{"do", "sensor"}, {"station", 1}, {"sensor", "fluid"}, {"state", "ok"}}, 1050);
  r.stopped(5, false);
  r.close(2500);

  const std::string file = text();
  // rfind limited to position 0 tests that the file starts with the heading passed to open(),
  // written as a YAML comment.
  EXPECT_EQ(file.rfind("# a test session\n", 0), 0u) << file;
  twin::Scenario sc;
  ASSERT_TRUE(twin::parseScenario(file, &sc, &error)) << error << "\n" << file;
  EXPECT_TRUE(sc.millisStartSet);
  EXPECT_EQ(sc.millisStart, 4294967000u);
  EXPECT_TRUE(sc.serialOpen);
  EXPECT_EQ(sc.endMs, 1500u);
  struct Want {
    uint64_t atMs;
    Action::Kind kind;
    std::string line;
  } want[] = {
      {0, Action::Kind::Send, "{\"a\":1}"},
      {12, Action::Kind::Send, "2}"},
      {25, Action::Kind::HttpRequest, "GET /json HTTP/1.1\r\n\r\n"},
      {40, Action::Kind::Send, "{\"c\":3}"},
      {50, Action::Kind::Sensor, ""},
  };
  // ASSERT stops here on a wrong count, since the loop below indexes the expected list by event
  // number.
  ASSERT_EQ(sc.events.size(), std::size(want)) << file;
  for (size_t i = 0; i < sc.events.size(); ++i) {
    EXPECT_EQ(sc.events[i].atMs, want[i].atMs) << i;
    EXPECT_EQ(sc.events[i].action.kind, want[i].kind) << i;
    EXPECT_EQ(sc.events[i].action.line, want[i].line) << i;
  }
  // Written in that order too, so that events of one time replay as they happened.
  EXPECT_LT(file.find("GET /json"), file.find("{\\\"c\\\":3}"));
}

TEST_F(RecorderFile, AnEmptySessionStillLoads) {
  twin::SessionRecorder r;
  std::string error;
  ASSERT_TRUE(r.open(path_, {}, false, 0, false, &error)) << error;
  r.setStart(700);
  // Closing at the start time gives a session of no length and no events, and the file must still
  // be valid input for the parser.
  r.close(700);
  twin::Scenario sc;
  ASSERT_TRUE(twin::parseScenario(text(), &sc, &error)) << error << "\n" << text();
  EXPECT_TRUE(sc.events.empty());
  // Nothing was recorded about the millisecond start, so the scenario must show it as not set,
  // which differs from a start of 0.
  EXPECT_FALSE(sc.millisStartSet);
  EXPECT_FALSE(sc.serialOpen);
}

TEST_F(RecorderFile, AFileThatCannotBeWrittenIsRefusedWithItsName) {
  twin::SessionRecorder r;
  std::string error;
  // The parent folder does not exist, so open() has to fail at once, before a session runs whose
  // inputs could not be saved.
  EXPECT_FALSE(r.open("/nonexistent-dir/s.yaml", {}, false, 0, false, &error));
  EXPECT_NE(error.find("/nonexistent-dir/s.yaml"), std::string::npos) << error;
}

}  // namespace
