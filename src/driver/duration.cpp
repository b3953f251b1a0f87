// Duration text of the time report. The fields are chosen by the estimate of the
// whole stage, so that a restarted run and its estimate read alike; a duration of
// exactly one minute, hour or day already shows that field.
#include "driver/duration.h"

#include <cstdio>

void format_duration(char* buffer, int capacity, uint64_t t, uint64_t e) {
  int n = 0;
  auto put = [&](const char* format, unsigned long long v) {
    if (n < capacity) n += snprintf(buffer + n, static_cast<size_t>(capacity - n), format, v);
  };
  const unsigned long long ms = t;
  if (e >= 86400000ull) put("%llud ", ms / 86400000ull);
  if (e >= 3600000ull) put("%2lluh ", (ms / 3600000ull) % 24);
  if (e >= 60000ull) put("%2llum ", (ms / 60000ull) % 60);
  if (n < capacity)
    snprintf(buffer + n, static_cast<size_t>(capacity - n), "%2llu.%03llus", (ms / 1000) % 60, ms % 1000);
}
