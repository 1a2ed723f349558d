// Clock setting: the clock text, its validation and the once-a-second routine.
#include <ctime>
#include <set>
#include <string>

#include "core/process_image.h"
#include "core/rtc_setup.h"
#include "support/harness.h"

namespace {

// The day is checked against 1 to 31 whatever the month, and a day past the month's end rolls
// over. February 2024 has 29 days, so the 30th becomes March 1, and April 31 becomes May 1. Every
// other field must be in range, and the text must be exactly 19 characters long.
TEST(ClockTextParser, AcceptsAndNormalisesOrRejects) {
  struct Case {
    const char* text;
    bool valid;
    const char* normalized;
  } cases[] = {
      {"2024-02-30 10:00:00", true, "2024-03-01 10:00:00"},
      {"2024-04-31 23:59:59", true, "2024-05-01 23:59:59"},
      {"1970-01-01 00:00:00", true, "1970-01-01 00:00:00"},
      {"2025-10-23 19:12:54", true, "2025-10-23 19:12:54"},
      {"2024-1-05 10:00:00", false, nullptr},   // one-digit month, 18 characters
      {"1969-12-31 23:59:59", false, nullptr},  // before 1970
      {"2024-13-01 10:00:00", false, nullptr},  // month 13
      {"2024-00-01 10:00:00", false, nullptr},  // month 0
      {"2024-01-32 10:00:00", false, nullptr},  // day 32
      {"2024-01-00 10:00:00", false, nullptr},  // day 0
      {"2024-01-01 24:00:00", false, nullptr},  // hour 24
      {"2024-01-01 10:60:00", false, nullptr},  // minute 60
      {"2024-01-01 10:00:60", false, nullptr},  // second 60
      {"2024-01-01T10:00:00", false, nullptr},  // only three numbers scan
      {"2024-01-01 -1:00:00", false, nullptr},  // negative hour
      {"", false, nullptr},
      {"2024-01-01 10:00:000", false, nullptr},  // 20 characters
      {"abcd-ef-gh ij:kl:mn", false, nullptr},
  };
  for (const Case& c : cases) {
    // These marker values reveal any write to the outputs: a rejected text must leave both as the
    // caller had them.
    int64_t epoch = -7;
    std::string normalized = "untouched";
    EXPECT_EQ(parse_yyyy_mm_dd_hh_mm_ss(c.text, epoch, normalized), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(normalized, c.normalized) << c.text;
    } else {
      EXPECT_EQ(epoch, -7) << c.text;
      EXPECT_EQ(normalized, "untouched") << c.text;
    }
  }
  int64_t epoch = 0;
  std::string normalized;
  // A null text is reported as invalid like any other bad input.
  EXPECT_FALSE(parse_yyyy_mm_dd_hh_mm_ss(nullptr, epoch, normalized));
}

TEST(ClockTextParser, GivesSecondsSince1970) {
  int64_t epoch = 0;
  std::string normalized;
  ASSERT_TRUE(parse_yyyy_mm_dd_hh_mm_ss("2024-03-01 10:00:00", epoch, normalized));
  // March 1, 2024 is 19783 days after the epoch: 19783 * 86400 + 10 * 3600 = 1709287200. The text
  // is thus read as UTC, with no zone offset.
  EXPECT_EQ(epoch, 1709287200);
  ASSERT_TRUE(parse_yyyy_mm_dd_hh_mm_ss("1970-01-01 00:00:00", epoch, normalized));
  EXPECT_EQ(epoch, 0);
}

class RtcRoutineTest : public qtest::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    powerUp();
    // One scan lets the routine replace the initial text with the clock. The start-up output is
    // then discarded, so the tests see only what the routine prints for their own input.
    scan();
    takeSerial();
  }
};

TEST_F(RtcRoutineTest, FirstScanShowsTheClockInsteadOfTheInitialText) {
  EXPECT_NE(RTC_SETUP, "2025-10-23 19:12:54");
  EXPECT_EQ(RTC_SETUP, format_now_rtc_yyyy_mm_dd_hh_mm_ss());
  EXPECT_EQ(RTC_SETUP.size(), 19u);
}

TEST_F(RtcRoutineTest, HostTextSetsTheClockNormalised) {
  // RTC_SETUP is both the display and the input. A text that differs from the one last shown is
  // taken as a request to set the clock.
  RTC_SETUP = "2024-02-30 10:00:00";
  scan();
  EXPECT_EQ(RTC_SETUP, "2024-03-01 10:00:00");
  EXPECT_EQ(time(nullptr), 1709287200);
  EXPECT_EQ(takeSerial(), "[RTC_SETUP] RTC accepted and set to 2024-03-01 10:00:00\r\n");

  // The clock runs on and the text follows it about once a second.
  runFor(2500);
  // The first 17 characters end just before the seconds, so the check does not depend on which
  // second the last refresh caught.
  EXPECT_EQ(RTC_SETUP.substr(0, 17), "2024-03-01 10:00:");
  EXPECT_NE(RTC_SETUP, "2024-03-01 10:00:00");
  // The routine's own refreshes print nothing and are not mistaken for a new text from the host.
  EXPECT_EQ(takeSerial(), "");
}

TEST_F(RtcRoutineTest, InvalidTextIsRejectedAndTheLastTextComesBack) {
  const std::set<std::string> rejected = {"", "2024-13-01 10:00:00", "2024-01-01T10:00:00"};
  for (const std::string& text : rejected) {
    // The shown text is read afresh in each round, because the clock may have moved it on since
    // the round before.
    const std::string before = RTC_SETUP;
    const time_t clockBefore = time(nullptr);
    RTC_SETUP = text;
    scan();
    EXPECT_EQ(RTC_SETUP, before) << text;
    EXPECT_EQ(takeSerial(), "[RTC_SETUP] Invalid RTC_SETUP rejected: " + text + "\r\n");
    // One second of difference is allowed because the clock may tick during the scan.
    EXPECT_LE(time(nullptr) - clockBefore, 1) << "clock untouched";
  }
}

TEST_F(RtcRoutineTest, WritingTheShownTextAgainChangesNothing) {
  const std::string shown = RTC_SETUP;
  RTC_SETUP = shown;
  scan();
  EXPECT_EQ(takeSerial(), "");
  EXPECT_EQ(RTC_SETUP, shown);
}

TEST_F(RtcRoutineTest, TextIsRefreshedAtMostOnceASecond) {
  RTC_SETUP = "2030-06-15 12:00:00";
  scan();
  takeSerial();
  // Within the second the text stays; the clock moved 500 ms only.
  runFor(500);
  EXPECT_EQ(RTC_SETUP, "2030-06-15 12:00:00");
  runFor(1000);
  // 1500 ms have passed since the clock was set. The text was refreshed after about one second,
  // and the next refresh is not yet due, so it shows 12:00:01.
  EXPECT_EQ(RTC_SETUP, "2030-06-15 12:00:01");
}

}  // namespace
