// Timer test: reads the microsecond timer in a tight loop and reports how often it went
// backwards, stood still or advanced, and its smallest and biggest step.
#include <cstdio>

#include "diag/diag.h"
#include "core/timer.h"

namespace {
constexpr uint64_t TIMER_TEST_USEC = 10000000;  // ten seconds
}

// Polls the elapsed time without pause and compares each reading with the one before it. Each
// reading raises exactly one of the three step counters, so together they add up to the number of
// readings.
void run_timer_test_for(uint64_t duration_usec, timer_test_counts* counts) {
  // The smallest step starts at 1000000, so it keeps that value if no positive step is shorter
  // than a second.
  timer_test_counts c = {0, 0, 0, 0, 1000000, 0};
  std::printf("checking timer functions\n");
  usec_timer start;
  usec_timer_start(&start);
  uint64_t previous = 0;
  uint64_t reading;
  // The duration is tested after the reading, so even a duration of 0 takes one.
  do {
    reading = usec_timer_elapsed(&start);
    c.readings++;
    if (reading == previous) {
      c.zero_steps++;
    } else if (reading < previous) {
      c.negative_steps++;
    } else {
      c.positive_steps++;
      uint64_t step = reading - previous;
      if (step < c.smallest_step) c.smallest_step = step;
      if (step > c.biggest_step) c.biggest_step = step;
    }
    // Also follows a backward step: readings 10, 8, 11 count one negative step and then a positive
    // one of 3.
    previous = reading;
  } while (reading < duration_usec);

  std::printf("  %llu time measurements within ten seconds\n", static_cast<unsigned long long>(c.readings));
  std::printf("  negative steps: %llu\n", static_cast<unsigned long long>(c.negative_steps));
  std::printf("  zero steps:     %llu\n", static_cast<unsigned long long>(c.zero_steps));
  std::printf("  positive steps: %llu\n", static_cast<unsigned long long>(c.positive_steps));
  std::printf("  smallest (non-zero) time step: %lluusec\n", static_cast<unsigned long long>(c.smallest_step));
  std::printf("  biggest time step:             %lluusec\n", static_cast<unsigned long long>(c.biggest_step));
  if (counts != nullptr) *counts = c;
}

void run_timer_test() { run_timer_test_for(TIMER_TEST_USEC, nullptr); }
