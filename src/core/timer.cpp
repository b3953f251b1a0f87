// Microsecond timer: seconds and microseconds of the monotonic clock, whose tick
// frequency is asked once per process.
#include "core/timer.h"

#include <time.h>

namespace {

// Ticks per second of the counter below (nanoseconds of CLOCK_MONOTONIC).
uint64_t timer_frequency = 0;

uint64_t read_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void record_now(usec_timer* t) {
  uint64_t n = read_counter();
  t->seconds = static_cast<int32_t>(n / timer_frequency);
  t->microseconds = static_cast<int32_t>(static_cast<double>(n % timer_frequency) *
                                         (1e6 / static_cast<double>(timer_frequency)));
}

}  // namespace

void usec_timer_start(usec_timer* t) {
  if (timer_frequency == 0) timer_frequency = 1000000000ull;  // the counter counts nanoseconds
  if (t != nullptr) record_now(t);
}

uint64_t usec_timer_elapsed(const usec_timer* t) {
  usec_timer now;
  usec_timer_start(&now);
  return static_cast<uint64_t>((static_cast<int64_t>(now.seconds) - t->seconds) * 1000000ll +
                               (static_cast<int64_t>(now.microseconds) - t->microseconds));
}
