// Real-time clock setting: RTC_SETUP shows the clock to the host once a second, and a text the
// host writes into it sets the clock after validation.
#pragma once

#include <stdint.h>

#include <string>

// Refresh period of the clock text, in milliseconds.
#define RTC_POLL_MS 1000

// The current clock as "YYYY-MM-DD hh:mm:ss"; "1970-01-01 00:00:00" when it cannot be read.
std::string format_now_rtc_yyyy_mm_dd_hh_mm_ss();

// Validates a 19-character clock text. On success stores the seconds since 1970 and the text
// as the clock library normalised it (30 February becomes 1 March); on failure leaves both alone.
bool parse_yyyy_mm_dd_hh_mm_ss(const char* s, int64_t& out_epoch, std::string& normalized_out);

// Once per scan: refreshes RTC_SETUP from the clock, or applies a text the host wrote into it.
void Do_RTC_SETUP_Routing();
