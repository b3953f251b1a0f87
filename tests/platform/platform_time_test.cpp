// The platform seam's clocks: broken-down UTC time checked against a calendar computed
// here from the day count, local time as UTC plus a whole-quarter-hour offset, and a
// monotonic clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace {

// Proleptic Gregorian date of `days` since 1970-01-01 (Howard Hinnant's civil_from_days).
void civil_from_days(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2));
}

// Seconds since 1970 of a broken-down time read as UTC.
int64_t seconds_of(const std::tm& t) {
  int64_t days = 0;
  // days_from_civil
  const int y = t.tm_year + 1900 - (t.tm_mon + 1 <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int m = t.tm_mon + 1;
  const int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.tm_mday - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  days = era * 146097 + day_of_era - 719468;
  return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

TEST(PlatformTime, UtcTimeMatchesTheCalendar) {
  // The epoch, a leap day, the last second of 1999, 2^31 - 1 and a time past it, the
  // 2100 non-leap year, and a range of times from a fixed-seed generator.
  std::vector<int64_t> times = {0, 951782400, 946684799, 2147483647, 2147483648LL, 4107456000LL, 1700000000};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 200; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    times.push_back(static_cast<int64_t>(state >> 33) % 4102444800LL);
  }
  for (int64_t seconds : times) {
    SCOPED_TRACE(seconds);
    std::tm utc{};
    ASSERT_TRUE(platform_utc_time(static_cast<std::time_t>(seconds), &utc));
    int year, month, day;
    civil_from_days(seconds / 86400, &year, &month, &day);
    EXPECT_EQ(utc.tm_year + 1900, year);
    EXPECT_EQ(utc.tm_mon + 1, month);
    EXPECT_EQ(utc.tm_mday, day);
    EXPECT_EQ(utc.tm_hour, seconds % 86400 / 3600);
    EXPECT_EQ(utc.tm_min, seconds % 3600 / 60);
    EXPECT_EQ(utc.tm_sec, seconds % 60);
    EXPECT_EQ(utc.tm_wday, (seconds / 86400 + 4) % 7);  // 1970-01-01 was a Thursday
  }
}

TEST(PlatformTime, LocalTimeIsUtcShiftedByTheZonesOffset) {
  for (int64_t seconds : {int64_t{0} + 86400, int64_t{1000000000}, int64_t{1700000000}, int64_t{1719792000}}) {
    SCOPED_TRACE(seconds);
    std::tm local{};
    ASSERT_TRUE(platform_local_time(static_cast<std::time_t>(seconds), &local));
    const int64_t offset = seconds_of(local) - seconds;
    EXPECT_EQ(offset % 900, 0);  // zones are whole quarter hours away from UTC
    EXPECT_LE(std::abs(offset), 14 * 3600);
  }
}

TEST(PlatformTime, MonotonicClockMovesForwardWithTime) {
  const uint64_t before = platform_monotonic_ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t after = platform_monotonic_ns();
  EXPECT_GE(after - before, uint64_t{20} * 1000000 * 9 / 10);  // a sleep lasts at least as long (timer grain)
  uint64_t last = after;
  for (int i = 0; i < 1000; ++i) {
    uint64_t now = platform_monotonic_ns();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
