// Every row of the key table through its whole life: set by a command line, answered, stored,
// through a restart, loaded and reported. Rows that are not stored come back with their
// power-up value. Shared by the table's own test and the build that adds a throw-away row.
#pragma once

// The harness comes first: the JSON library's namespace brings a second `host` into scope.
#include "support/harness.h"

#include <gtest/gtest.h>
#include <kvstore_global_api.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/dispatch.h"
#include "protocol/key_table.h"

namespace qtest {

// The value of one station's variable of a row, in the form a report gives it.
inline nlohmann::json reportedValue(const keys::KeyRow& row, int i) {
  switch (row.value.kind) {
    case keys::DOUBLE:
      if (row.rounded()) return std::lround(row.value.d[i]);
      return row.value.d[i];
    case keys::INT:
      return row.value.n[i];
    case keys::LONG:
      return static_cast<int32_t>(row.value.l[i]);
    case keys::TEXT:
      return row.value.s[i];
    default:
      return nullptr;
  }
}

// Every variable of the table, as it is now, and put back: what a restart does to them.
class TableSnapshot {
 public:
  TableSnapshot() {
    for (uint8_t r = 0; r < keys::kKeyCount; ++r) {
      const keys::KeyRow& row = keys::kKeys[r];
      for (int i = 0; i < stationsOf(row); ++i) {
        Saved s{&row, i, 0, 0, 0, {}};
        switch (row.value.kind) {
          case keys::DOUBLE:
            s.d = row.value.d[i];
            break;
          case keys::INT:
            s.n = row.value.n[i];
            break;
          case keys::LONG:
            s.l = row.value.l[i];
            break;
          case keys::TEXT:
            s.s = row.value.s[i];
            break;
          default:
            continue;
        }
        saved_.push_back(s);
      }
    }
  }
  void restore() const {
    for (const Saved& s : saved_) {
      switch (s.row->value.kind) {
        case keys::DOUBLE:
          s.row->value.d[s.i] = s.d;
          break;
        case keys::INT:
          s.row->value.n[s.i] = s.n;
          break;
        case keys::LONG:
          s.row->value.l[s.i] = s.l;
          break;
        case keys::TEXT:
          s.row->value.s[s.i] = s.s;
          break;
        default:
          break;
      }
    }
  }
  static int stationsOf(const keys::KeyRow& row) {
    return row.flags & (keys::PER_STATION | keys::ALL_STATIONS) ? NUM_STATIONS : 1;
  }

 private:
  struct Saved {
    const keys::KeyRow* row;
    int i;
    double d;
    int n;
    long l;
    std::string s;
  };
  std::vector<Saved> saved_;
};

// The value a test sets: inside the row's bounds, one of its texts, never its power-up value.
inline nlohmann::json testValue(const keys::KeyRow& row, int i) {
  const nlohmann::json now = reportedValue(row, i);
  if (row.value.kind == keys::TEXT) {
    if (row.texts) {
      for (const char* const* t = row.texts; *t; ++t) {
        if (now != *t) return *t;
      }
    }
    if (row.hooks && std::strcmp(row.key, "RTC_SETUP") == 0) return "2031-02-03 04:05:06";
    return std::string("Row ") + std::to_string(i + 1) + " test";
  }
  double lo = row.hasRange() ? row.min : 0, hi = row.hasRange() ? row.max : 1000;
  for (double f : {0.375, 0.625, 0.875}) {
    double v = lo + (hi - lo) * f;
    // Whole numbers where a report rounds (an all-stations key reports as its stations' keys).
    if (row.value.kind != keys::DOUBLE || row.rounded() || row.allStations()) v = std::floor(v);
    if (nlohmann::json(v) != now && !(now.is_number() && now.get<double>() == v)) {
      if (row.value.kind == keys::DOUBLE) return v;
      return static_cast<int64_t>(v);
    }
  }
  return nullptr;
}

// The record a stored value leaves: raw bytes, or a 20-byte zero-filled text.
inline std::vector<uint8_t> expectedRecord(const nlohmann::json& v, const keys::KeyRow& row) {
  std::vector<uint8_t> out;
  if (row.value.kind == keys::DOUBLE) {
    const double d = v.get<double>();
    out.resize(8);
    std::memcpy(out.data(), &d, 8);
  } else if (row.value.kind == keys::TEXT) {
    const std::string s = v.get<std::string>();
    out.assign(20, 0);
    std::memcpy(out.data(), s.data(), s.size() < 19 ? s.size() : 19);
  } else {
    const int32_t n = v.get<int32_t>();
    out.resize(4);
    std::memcpy(out.data(), &n, 4);
  }
  return out;
}

class KeyTableRoundTrip : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    powerUp();
    takeSerial();
  }

  std::string dispatch(const nlohmann::json& line) {
    takeSerial();
    const std::string text = line.dump();
    Do_JSON(text.c_str());
    return takeSerial();
  }

  static std::vector<uint8_t> record(const char* key) {
    uint8_t buf[64];
    size_t size = 0;
    if (kv_get(key, buf, sizeof buf, &size) != MBED_SUCCESS) return {};
    return std::vector<uint8_t>(buf, buf + size);
  }

  // The stations' keys a row sets and the report they come back under.
  static std::vector<std::string> keysOf(const keys::KeyRow& row) {
    std::vector<std::string> out;
    for (int i = 0; i < TableSnapshot::stationsOf(row); ++i) out.push_back(row.keyOf(i));
    return out;
  }

  // One row: set -> reply -> store -> restart -> load -> report.
  void roundTrip(const keys::KeyRow& row) {
    SCOPED_TRACE(row.key);
    ASSERT_NE(row.apply, 0) << "not a setting";
    const TableSnapshot powerUpValues;
    std::vector<nlohmann::json> before, want;
    for (int i = 0; i < TableSnapshot::stationsOf(row); ++i)
      before.push_back(reportedValue(row, i));

    // Set: per-station keys one station at a time, with the report asked in the same line.
    nlohmann::json sent;
    if (row.perStation()) {
      for (int i = 0; i < NUM_STATIONS; ++i) {
        const nlohmann::json v = testValue(row, i);
        ASSERT_FALSE(v.is_null());
        const std::string reply = dispatch({{row.keyOf(i), v}, {"GET", row.keyOf(i)}});
        want.push_back(reportedValue(row, i));
        EXPECT_EQ(nlohmann::json::parse(reply), (nlohmann::json{{row.keyOf(i), want.back()}}))
            << "sent " << v;
        if (row.value.kind == keys::TEXT) {
          EXPECT_EQ(want.back(), v);
        } else {
          EXPECT_EQ(want.back().get<double>(),
                    row.rounded() ? std::round(v.get<double>()) : v.get<double>());
        }
      }
    } else {
      const nlohmann::json v = testValue(row, 0);
      ASSERT_FALSE(v.is_null());
      const std::string reply = dispatch({{row.key, v}, {"GET", row.key}});
      for (int i = 0; i < TableSnapshot::stationsOf(row); ++i)
        want.push_back(reportedValue(row, i));
      if (row.allStations()) {
        EXPECT_EQ(reply, "null\n") << "an all-stations key has no report of its own";
        for (int i = 1; i < NUM_STATIONS; ++i) EXPECT_EQ(want[i], want[0]);
        EXPECT_NE(want[0], before[0]);
      } else {
        EXPECT_EQ(nlohmann::json::parse(reply), (nlohmann::json{{row.key, want[0]}}));
        if (row.value.kind == keys::TEXT) {
          EXPECT_EQ(want[0], v);
        } else {
          EXPECT_EQ(want[0].get<double>(), v.get<double>());
        }
      }
    }

    // Stored at once, under each station's key, or not at all.
    for (int i = 0; i < TableSnapshot::stationsOf(row); ++i) {
      const char* key = row.keyOf(i);
      if (row.stored()) {
        nlohmann::json held = want[i];
        if (row.value.kind == keys::DOUBLE) held = row.value.d[i];
        EXPECT_EQ(record(key), expectedRecord(held, row)) << key;
      } else {
        EXPECT_TRUE(record(key).empty()) << key << " stored, but the row says it is not";
      }
    }

    // Restart: every variable back to its power-up value, then start-up loads the store.
    powerUpValues.restore();
    powerUp();
    takeSerial();

    for (int i = 0; i < TableSnapshot::stationsOf(row); ++i) {
      const char* key = row.keyOf(i);
      const nlohmann::json expected = row.stored() ? want[i] : before[i];
      EXPECT_EQ(reportedValue(row, i), expected) << key << " after the restart";
      if (row.groups || row.allStations()) {
        const std::string reply = dispatch({{"GET", key}});
        EXPECT_EQ(nlohmann::json::parse(reply), (nlohmann::json{{key, expected}})) << key;
      }
    }
  }
};

}  // namespace qtest
