// The key table: every setting of it survives set, reply, store, restart, load and report as
// its row says, and the rows themselves hold together.
#include "round_trip.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using qtest::KeyTableRoundTrip;

// Runs the key table through two kinds of check. Each setting row becomes its own test, whose
// parameter is the row's index and whose work is done by the shared round trip, so a failure names
// the row. A separate test needs no power-up and compares the rows with each other, with their
// prebuilt station names and with the apply order.
class EveryRow : public KeyTableRoundTrip, public ::testing::WithParamInterface<int> {};

TEST_P(EveryRow, SetRepliedStoredRestartedLoadedReported) {
  roundTrip(keys::kKeys[GetParam()]);
}

// Every row that is a setting (the others are report values only).
std::vector<int> settingRows() {
  std::vector<int> rows;
  for (int r = 0; r < keys::kKeyCount; ++r) {
    if (keys::kKeys[r].apply) rows.push_back(r);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(KeyTable, EveryRow, ::testing::ValuesIn(settingRows()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and wants them unique. Dropping characters could make two keys
                           // alike, so the row index is appended.
                           for (const char* c = keys::kKeys[info.param].key; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name + "_" + std::to_string(info.param);
                         });

TEST(KeyTableRows, KeysAreUniqueAndEverySettingHasItsApplyPlace) {
  std::set<std::string> names;
  int settings = 0;
  for (uint8_t r = 0; r < keys::kKeyCount; ++r) {
    const keys::KeyRow& row = keys::kKeys[r];
    // The insert reports false for a key already in the set, which exposes a duplicate.
    EXPECT_TRUE(names.insert(row.key).second) << row.key << " twice";
    if (row.apply) ++settings;
    if (row.stored()) {
      EXPECT_NE(row.apply, 0) << row.key << ": stored but never set";
    }
    if (row.perStation()) {
      for (int i = 0; i < NUM_STATIONS; ++i) {
        char built[48];
        std::snprintf(built, sizeof built, row.key, i + 1);
        // Station names count from 1 while the array counts from 0, so entry 0 must equal the key
        // with 1 in place of its %d.
        EXPECT_STREQ(row.names.name[i], built) << "station " << i + 1;
      }
    }
  }
  // A setting left out of the three apply groups, or listed twice, upsets this sum.
  EXPECT_EQ(
      keys::kApplyOrder.beforeCount + keys::kApplyOrder.stationCount + keys::kApplyOrder.afterCount,
      settings);
  // The lookup takes the key as the table spells it, with %d unfilled; the assert stops the test
  // before the next line could follow a null pointer.
  ASSERT_NE(keys::findKey("PID_TRIM_LO%d_SETPOINT"), nullptr);
  EXPECT_TRUE(keys::findKey("PID_TRIM_LO%d_SETPOINT")->perStation());
  EXPECT_EQ(keys::findKey("NoSuchKey"), nullptr);
}

}  // namespace
