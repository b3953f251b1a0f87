// The UTC time texts of the results files, written out by hand: the names must be the
// English ones whatever the locale, and not every C library's strftime() knows %e.
#include <cstdio>
#include <ctime>

#include "output/results.h"
#include "platform/platform.h"

namespace {

const char* const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void result_time_text(const struct tm* utc, char* out) {
  if (utc->tm_wday < 0 || utc->tm_wday > 6 || utc->tm_mon < 0 || utc->tm_mon > 11) {
    out[0] = '\0';
    return;
  }
  // "%a %b %e %H:%M:%S %Y": the day of the month padded with a space to two places.
  int n = snprintf(out, 32, "%s %s %2d %02d:%02d:%02d %d", DAY_NAMES[utc->tm_wday], MONTH_NAMES[utc->tm_mon],
                   utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec, utc->tm_year + 1900);
  if (n < 0 || n >= 32) out[0] = '\0';
}

void json_time_text(const struct tm* utc, char* out) {
  int n = snprintf(out, 32, "%04d-%02d-%02d %02d:%02d:%02d", utc->tm_year + 1900, utc->tm_mon + 1, utc->tm_mday,
                   utc->tm_hour, utc->tm_min, utc->tm_sec);
  if (n < 0 || n >= 32) out[0] = '\0';
}

void write_result_timestamp(FILE* file) {
  time_t now = time(nullptr);
  struct tm utc = {};
  platform_utc_time(now, &utc);
  char text[32];
  result_time_text(&utc, text);
  fprintf(file, "[%s]\n", text);
}
