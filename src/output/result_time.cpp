// The UTC time texts of the results files.
#include <cstdio>
#include <ctime>

#include "output/results.h"

void result_time_text(const struct tm* utc, char* out) {
  // On overflow strftime leaves the buffer contents unspecified, so the text is made empty for
  // callers that print it.
  if (strftime(out, 32, "%a %b %e %H:%M:%S %Y", utc) == 0) out[0] = '\0';
}

void json_time_text(const struct tm* utc, char* out) {
  if (strftime(out, 32, "%Y-%m-%d %H:%M:%S", utc) == 0) out[0] = '\0';
}

void write_result_timestamp(FILE* file) {
  time_t now = time(nullptr);
  struct tm utc;
  // The _r form fills the local struct instead of a shared static one.
  gmtime_r(&now, &utc);
  char text[32];
  result_time_text(&utc, text);
  fprintf(file, "[%s]\n", text);
}
