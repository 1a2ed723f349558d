// The scenario writer: what it writes is the block form the twin reads back, with the same
// header, the same events at the same times and the same end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "twin/scenario/scenario.h"
#include "twin/scenario/scenario_writer.h"

namespace {

using nlohmann::json;
using twin::KeyOrder;

// Whole seconds come before the point and the remaining milliseconds after it, padded to three
// digits: 61010 ms is 61 s and 10 ms, so "61.010s". Without the padding it would read as 61.10 s.
// The last case is 2^32 seconds, which a 32-bit count of seconds could not hold.
TEST(ScenarioWriter, TimesAreSecondsWithEveryMillisecond) {
  const struct {
    uint64_t ms;
    const char* text;
  } cases[] = {{0, "0.000s"},
               {7, "0.007s"},
               {999, "0.999s"},
               {1000, "1.000s"},
               {61010, "61.010s"},
               {3600000, "3600.000s"},
               {4294967296000, "4294967296.000s"}};
  for (const auto& c : cases) EXPECT_EQ(twin::scenarioTime(c.ms), c.text) << c.ms;
}

TEST(ScenarioWriter, KeysComeInTheOrderAsked) {
  const json body = {{"do", "switch"}, {"bar", 2}, {"state", "open"}, {"at", 5}};
  // A JSON object keeps its keys sorted; `at` is the event's own and never repeated.
  EXPECT_EQ(twin::jsonKeyLines(body, KeyOrder::Sorted),
            "    bar: 2\n    do: \"switch\"\n    state: \"open\"\n");
  // Only `do` moves to the front; the other keys stay sorted, and `at` is still left out.
  EXPECT_EQ(twin::jsonKeyLines(body, KeyOrder::DoFirst),
            "    do: \"switch\"\n    bar: 2\n    state: \"open\"\n");
  // Without `do` both orders are the same.
  const json send = {{"send", "{\"A\":1}"}};
  EXPECT_EQ(twin::jsonKeyLines(send, KeyOrder::DoFirst), "    send: \"{\\\"A\\\":1}\"\n");
  EXPECT_EQ(twin::jsonKeyLines(send, KeyOrder::Sorted),
            twin::jsonKeyLines(send, KeyOrder::DoFirst));
}

// The byte 0xFF never occurs in UTF-8. In a YAML double-quoted string `\xFF` means the character
// U+00FF, which is two bytes in UTF-8, so the `bytes` key has to tell the reader that one raw byte
// is meant.
TEST(ScenarioWriter, TextsThatAreNoUtf8AreMarkedAsBytes) {
  EXPECT_EQ(twin::textKeyLines("send", "{\"A\":1}"), "    send: \"{\\\"A\\\":1}\"\n");
  EXPECT_EQ(twin::textKeyLines("http_request", "a\xFF"),
            "    http_request: \"a\\xFF\"\n    bytes: true\n");
}

TEST(ScenarioWriter, AnEmptyListOfEventsIsWrittenAsOne) {
  twin::ScenarioWriter w;
  twin::ScenarioHeader h;
  h.name = "nothing";
  // No event was written, so `end` itself supplies the `events` key, as an empty list.
  const std::string text = w.header(h) + w.end(1500);
  EXPECT_EQ(text, "name: \"nothing\"\nevents: []\nend: 1.500s\n");
  twin::Scenario sc;
  std::string error;
  ASSERT_TRUE(twin::parseScenario(text, &sc, &error)) << error;
  EXPECT_TRUE(sc.events.empty());
  EXPECT_EQ(sc.endMs, 1500u);
}

// A header with every key, events of each kind of key line, and the end: the reader gives back
// each of them as written.
TEST(ScenarioWriter, WhatItWritesReadsBackAsWritten) {
  twin::ScenarioHeader h;
  h.comments = {"first note", "second: with a colon"};
  h.name = "say \"hi\"";
  h.millisStartSet = true;
  // 7296 below 2^32: it fits an unsigned 32-bit value but not a signed one.
  h.millisStart = 4294960000u;
  h.serialOpen = true;
  // This text carries its own `machine:` key and final newline, and goes into the header
  // unchanged.
  h.machine = "machine:\n  ambient_c: 21\n";
  twin::ScenarioWriter w;
  std::string text = w.header(h);
  text += w.event(0, twin::textKeyLines("send", "{\"Station1_MODE\":\"RUN\"}"));
  // This event and the next share a time, so the reader must keep both, in the order written.
  text +=
      w.event(1250, twin::jsonKeyLines({{"do", "module_out"}, {"position", 1}}, KeyOrder::DoFirst));
  // Five characters and the byte 0xFE make the length 6; that byte sends the text down the `bytes:
  // true` path.
  text += w.event(1250, twin::textKeyLines("http_request", std::string("GET /\xFE", 6)));
  text += w.end(90000);
  // The exact text is compared only up to the first event's time; what follows is checked by
  // reading it back.
  const std::string head =
      "# first note\n# second: with a colon\nname: \"say \\\"hi\\\"\"\n"
      "millis_start: 4294960000\nserial_open: true\nmachine:\n  ambient_c: 21\nevents:\n"
      "  - at: 0.000s\n";
  EXPECT_EQ(text.substr(0, head.size()), head);

  twin::Scenario sc;
  std::string error;
  ASSERT_TRUE(twin::parseScenario(text, &sc, &error)) << error << "\n" << text;
  EXPECT_TRUE(sc.millisStartSet);
  EXPECT_EQ(sc.millisStart, 4294960000u);
  EXPECT_TRUE(sc.serialOpen);
  ASSERT_TRUE(sc.machine.IsMap());
  EXPECT_EQ(sc.machine["ambient_c"].as<int>(), 21);
  // Stops the test here on a wrong count, since the lines below index three events.
  ASSERT_EQ(sc.events.size(), 3u);
  EXPECT_EQ(sc.events[0].atMs, 0u);
  EXPECT_EQ(sc.events[0].action.kind, twin::Action::Kind::Send);
  EXPECT_EQ(sc.events[0].action.line, "{\"Station1_MODE\":\"RUN\"}");
  EXPECT_EQ(sc.events[1].atMs, 1250u);
  EXPECT_EQ(sc.events[1].action.kind, twin::Action::Kind::ModuleOut);
  EXPECT_EQ(sc.events[1].action.position, 1);
  EXPECT_EQ(sc.events[2].atMs, 1250u);
  EXPECT_EQ(sc.events[2].action.kind, twin::Action::Kind::HttpRequest);
  EXPECT_EQ(sc.events[2].action.line, std::string("GET /\xFE", 6));
  EXPECT_EQ(sc.endMs, 90000u);
}

// With `quoteName` off the name gets no quotes or escapes, so it must already be valid as a plain
// YAML value. The header alone has no `events` line: that comes with the first event or the end.
TEST(ScenarioWriter, APlainNameIsWrittenAsItIs) {
  twin::ScenarioHeader h;
  h.name = "recorded session";
  h.quoteName = false;
  EXPECT_EQ(twin::ScenarioWriter().header(h), "name: recorded session\n");
}

}  // namespace
