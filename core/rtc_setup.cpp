/*
 * Keeps the clock and RTC_SETUP in step in both directions. Each scan compares the text with the
 * one last seen here: a difference means the host wrote it, so it is parsed and either sets the
 * clock or is replaced by the last accepted text. Without a difference the text is refreshed from
 * the clock once the poll period is over.
 */
#include "core/rtc_setup.h"

#include <Arduino.h>
#include <mbed.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "core/process_image.h"

namespace {

const char* const kEpochText = "1970-01-01 00:00:00";
const size_t kClockTextLength = 19;

bool initialized = false;
std::string lastAcceptedRTC;
std::string lastSeenRTC;
uint32_t lastPollMs = 0;

// A clock text is at most 19 characters; a year beyond 9999 is cut rather than overrun.
std::string formatTm(const struct tm& t) {
  // Six ints of up to 11 characters, five separators and the NUL need 72 bytes at most.
  char buf[80];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  buf[kClockTextLength] = '\0';
  return std::string(buf);
}

void showClock(uint32_t now) {
  RTC_SETUP = format_now_rtc_yyyy_mm_dd_hh_mm_ss();
  lastAcceptedRTC = RTC_SETUP;
  // Must follow every change made here, or the next scan would take our own refresh for a host
  // write.
  lastSeenRTC = RTC_SETUP;
  lastPollMs = now;
}

}  // namespace

std::string format_now_rtc_yyyy_mm_dd_hh_mm_ss() {
  time_t now = time(nullptr);
  struct tm t;
  if (!localtime_r(&now, &t)) return kEpochText;
  return formatTm(t);
}

bool parse_yyyy_mm_dd_hh_mm_ss(const char* s, int64_t& out_epoch, std::string& normalized_out) {
  // sscanf ignores whatever follows the last field, so the length check is what refuses text after
  // a full-width time.
  if (!s || strlen(s) != kClockTextLength) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (sscanf(s, "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6) {
    return false;
  }
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = 0;
  t.tm_yday = 0;
  // Lets mktime work out daylight saving; 0 would shift summer times by an hour in zones that have
  // it.
  t.tm_isdst = -1;
  // mktime also normalises t in place, so the text must be formatted afterwards: 31 April comes
  // out as 1 May.
  const time_t epoch = mktime(&t);
  if (epoch < 0) return false;
  normalized_out = formatTm(t);
  out_epoch = static_cast<int64_t>(epoch);
  return true;
}

void Do_RTC_SETUP_Routing() {
  const uint32_t now = millis();
  if (!initialized) {
    showClock(now);
    initialized = true;
    return;
  }

  if (RTC_SETUP == lastSeenRTC) {
    // The unsigned difference survives the wrap of millis(): from 4294967000 to 704 is 1000 ms.
    if (static_cast<uint32_t>(now - lastPollMs) < RTC_POLL_MS) return;
    showClock(now);
    return;
  }

  // The host wrote a new text.
  int64_t epoch = 0;
  std::string normalized;
  if (parse_yyyy_mm_dd_hh_mm_ss(RTC_SETUP.c_str(), epoch, normalized)) {
    set_time(static_cast<time_t>(epoch));
    RTC_SETUP = normalized;
    lastAcceptedRTC = RTC_SETUP;
    lastSeenRTC = RTC_SETUP;
    lastPollMs = now;
    Serial.print("[RTC_SETUP] RTC accepted and set to ");
    Serial.println(RTC_SETUP.c_str());
  } else {
    Serial.print("[RTC_SETUP] Invalid RTC_SETUP rejected: ");
    Serial.println(RTC_SETUP.c_str());
    // The clock and lastPollMs stay as they were, so the next refresh comes when it was due
    // anyway.
    RTC_SETUP = lastAcceptedRTC;
    lastSeenRTC = RTC_SETUP;
  }
}
