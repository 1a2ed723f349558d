// The recording file read back: header, columns by name, gap rows, events, and the files a
// reader refuses.
#include <gtest/gtest.h>

#include <string>

#include "commission/lib/recording.h"

namespace {

// Builds the column line from the live column list, so the sample recording below keeps matching
// when columns are added or renamed.
std::string columnLine() {
  std::string s;
  for (const commission::Column& c : commission::recordingColumns()) {
    s += (s.empty() ? "" : ",") + c.name;
  }
  return s;
}

// A row of `cells` values after t_s; the rest of the columns empty.
std::string row(const std::string& t, const std::string& first) {
  std::string s = t + "," + first;
  // A full row has one comma fewer than there are columns: 42 columns need 41. "0.000,RUN,20"
  // already has two, so 39 are appended. `first` must not hold more cells than fit, since the
  // unsigned difference would wrap.
  const size_t commas = commission::recordingColumns().size() - 1;
  size_t have = 0;
  for (char c : s) have += c == ',';
  s.append(commas - have, ',');
  return s;
}

// Column 0 is the time, then come ten columns per station, then the overheat flag. Station n
// starts at 1 + 10 * (n - 1), so mode4 is at 31 and p4_sp, two further on, at 33.
TEST(Recording, ColumnsFollowTheTwinsTrendNames) {
  const auto& c = commission::recordingColumns();
  ASSERT_EQ(c.size(), 1u + 4 * 10 + 1);
  EXPECT_EQ(c.front().name, "t_s");
  EXPECT_EQ(c[1].name, "mode1");
  EXPECT_EQ(c[1].key, "Station1_MODE");
  EXPECT_EQ(c[2].name, "p1_meas");
  EXPECT_EQ(c[2].key, "Pressure1_STATE");
  EXPECT_EQ(c[10].name, "main1_cmd");
  EXPECT_EQ(c[10].key, "MainHeater1_STATE");
  EXPECT_EQ(c[31].name, "mode4");
  EXPECT_EQ(c[33].name, "p4_sp");
  EXPECT_EQ(c[33].key, "Pressure4_SETPOINT");
  EXPECT_EQ(c.back().name, "overheat");
}

// The comma, quote, CR and LF each become one underscore, so a cell's text can neither open
// another cell nor break the row.
TEST(Recording, CellsKeepTheFileWhole) {
  EXPECT_EQ(commission::cellText("20.5"), "20.5");
  EXPECT_EQ(commission::cellText("a,b\"c\r\nd"), "a_b_c__d");
}

// The sample has three rows and three events, because the closing "end" line counts as an event as
// well as setting `ended`. The row at 0.100 has a time but no values; it stays in the list, marked
// as a gap.
TEST(Recording, ReadsHeaderRowsGapsAndEvents) {
  const std::string text =
      "# qelo-record 1\n"
      "# controller: http://127.0.0.1:8080\n"
      "# clock: hold\n"
      "# plan: p.yaml\n"
      "# station: 2\n"
      "# settings SYS_SETTINGS: {\"OVERHEAT\":0}\n" +
      columnLine() + "\n" + row("0.000", "RUN,20") + "\n" +
      "# t=0.100 sent {\"Flow1_SETPOINT\":5}\n"
      "# t=0.100 gap no reply (timeout 1000 ms)\n" +
      row("0.100", "") + "\n" + row("0.200", "STOP,18") + "\n" + "# t=0.200 end\n";
  commission::Recording r;
  std::string error;
  ASSERT_TRUE(commission::parseRecording(text, &r, &error)) << error;
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.header["clock"], "hold");
  EXPECT_EQ(r.header["station"], "2");
  EXPECT_EQ(r.startSettings("SYS_SETTINGS"), "{\"OVERHEAT\":0}");
  ASSERT_EQ(r.rows.size(), 3u);
  const int p = r.cell("p1_meas");
  // A missing column must stop the test here, before p is used as an index.
  ASSERT_GE(p, 0);
  EXPECT_EQ(r.rows[0].cells[p], "20");
  EXPECT_FALSE(r.rows[0].gap);
  EXPECT_TRUE(r.rows[1].gap);
  double v = 0;
  // An empty cell is no number, so a gap cannot pass for a reading of 0.
  EXPECT_FALSE(commission::cellNumber(r.rows[1].cells[p], &v));
  EXPECT_TRUE(commission::cellNumber(r.rows[2].cells[p], &v));
  EXPECT_EQ(v, 18);
  EXPECT_DOUBLE_EQ(r.rows[2].t, 0.2);
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[0].kind, "sent");
  EXPECT_EQ(r.events[0].text, "{\"Flow1_SETPOINT\":5}");
  EXPECT_EQ(r.events[1].kind, "gap");
  EXPECT_TRUE(r.ended);
  EXPECT_FALSE(r.interrupted);
  EXPECT_TRUE(commission::requireColumns(r, {"t_s", "p1_meas", "overheat"}, &error)) << error;
}

// A recording with fewer columns than the full list still parses. What a reader needs is checked
// separately by requireColumns, whose message names the absent column.
TEST(Recording, NamesAMissingColumn) {
  const std::string text = "# qelo-record 1\nt_s,p1_meas\n0.000,3\n";
  commission::Recording r;
  std::string error;
  ASSERT_TRUE(commission::parseRecording(text, &r, &error)) << error;
  EXPECT_FALSE(commission::requireColumns(r, {"p1_meas", "tf1_meas"}, &error));
  EXPECT_EQ(error, "the recording has no column 'tf1_meas'");
}

TEST(Recording, RefusesWhatIsNoRecording) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "the file is empty"},
      {"t_s,p1_meas\n0,1\n", "line 1: not a recording of qelo-record"},
      {"# qelo-record 2\nt_s\n", "line 1: a recording of version 2; this reads 1"},
      {"# qelo-record 1\n# clock: host\n", "the file has no column line"},
      {"# qelo-record 1\np1_meas,t_s\n", "line 2: the column line starts with 't_s'"},
      {"# qelo-record 1\nt_s,p1_meas\n0.0,1,2\n", "line 3: a row of 3 cells under 2 columns"},
      {"# qelo-record 1\nt_s,p1_meas\nsoon,1\n", "line 3: t_s is not a number: 'soon'"},
      {"# qelo-record 1\nt_s,p1_meas\n2.0,1\n1.0,1\n", "line 4: t_s goes back in time: 1.0"},
      {"# qelo-record 1\nt_s,p1_meas\n# t=x sent {}\n", "line 3: an event line without a time"},
  };
  for (const Case& c : cases) {
    commission::Recording r;
    std::string error;
    EXPECT_FALSE(commission::parseRecording(c.text, &r, &error)) << c.text;
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
  }
}

// The whole message is fixed here, with the path in front.
TEST(Recording, ReadNamesTheFile) {
  commission::Recording r;
  std::string error;
  EXPECT_FALSE(commission::readRecording("/nonexistent/rec.csv", &r, &error));
  EXPECT_EQ(error, "/nonexistent/rec.csv: cannot read the file");
}

}  // namespace
