// The trend's columns and the plot drawn from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "twin/record/plot.h"
#include "twin/record/trend.h"

namespace {

// A set drops duplicates, so equal sizes prove that no column name occurs twice. The sampled names
// carry station numbers from 1 to 4.
TEST(Trend, ColumnsAreUniqueAndNumberedByStation) {
  const auto cols = twin::TrendRecorder::columns();
  EXPECT_EQ(cols.front(), "t_s");
  EXPECT_EQ(cols.back(), "overheat");
  EXPECT_EQ(std::set<std::string>(cols.begin(), cols.end()).size(), cols.size());
  for (const char* c : {"p1", "p4_sp", "in2_pct", "out3_flow", "tf1_meas", "taux4_sp", "main2_on",
                        "supply3_ml", "mode4"}) {
    EXPECT_NE(std::find(cols.begin(), cols.end(), c), cols.end()) << c;
  }
}

TEST(Plot, ScriptDrawsTheChosenStationsFromTheirColumns) {
  const std::string s = twin::plotScript("/tmp/it's.csv", "/tmp/out.png", {3});
  // A quote inside a single-quoted path is doubled, so it does not end the string early.
  EXPECT_NE(s.find("'/tmp/it''s.csv'"), std::string::npos) << "quotes in paths are escaped";
  EXPECT_NE(s.find("Station 3: pressure"), std::string::npos);
  // Only station 3 was asked for, so no other station may leave a trace in the script.
  EXPECT_EQ(s.find("Station 1"), std::string::npos);
  EXPECT_NE(s.find("layout 1,2"), std::string::npos);
  std::string error;
  // Stations count from 1, which makes 0 the first value out of range.
  EXPECT_FALSE(twin::plotTrend("/tmp/x.csv", "/tmp/x.png", {0}, &error));
  EXPECT_EQ(error, "stations to plot are 1 to 4");  // refused for the station, not the file
}

}  // namespace
