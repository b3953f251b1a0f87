// Microsecond timer: seconds and microseconds of the platform's monotonic clock, which
// counts nanoseconds.
#include "core/timer.h"

#include "platform/platform.h"

namespace {

constexpr uint64_t NANOSECONDS_PER_SECOND = 1000000000ull;

void record_now(usec_timer* t) {
  uint64_t n = platform_monotonic_ns();
  t->seconds = static_cast<int32_t>(n / NANOSECONDS_PER_SECOND);
  // Truncates to whole microseconds: n = 2345678901 is stored as 2 seconds and 345678
  // microseconds.
  t->microseconds = static_cast<int32_t>((n % NANOSECONDS_PER_SECOND) / 1000);
}

}  // namespace

void usec_timer_start(usec_timer* t) {
  if (t != nullptr) record_now(t);
}

uint64_t usec_timer_elapsed(const usec_timer* t) {
  usec_timer now;
  usec_timer_start(&now);
  // Signed 64-bit because the microsecond part can be negative: from 1 s 900000 us to 3 s 100000
  // us is 2000000 - 800000 = 1200000.
  return static_cast<uint64_t>((static_cast<int64_t>(now.seconds) - t->seconds) * 1000000ll +
                               (static_cast<int64_t>(now.microseconds) - t->microseconds));
}
