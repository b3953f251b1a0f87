// Diagnostics of the command line: the timer test and the sleep test of the pipelines'
// short sleep (core/sleep.h).
#pragma once

#include <cstdint>

#include "core/sleep.h"

// Reads the microsecond timer for ten seconds and prints its step statistics.
void run_timer_test();

// Measures my_usleep() for 1000, 2000, ... 128000 microseconds and prints min/max/average.
void run_sleep_test();

// Step statistics of one timer test.
struct timer_test_counts {
  uint64_t readings;
  uint64_t negative_steps;
  uint64_t zero_steps;
  uint64_t positive_steps;
  uint64_t smallest_step;  // smallest positive step in microseconds
  uint64_t biggest_step;   // biggest positive step in microseconds
};

// The timer test over `duration_usec` microseconds; prints as run_timer_test() does and
// stores the statistics in *counts when counts is not nullptr.
void run_timer_test_for(uint64_t duration_usec, timer_test_counts* counts);

// A sleep of the given microseconds, as my_usleep().
typedef void (*usleep_function)(unsigned long usec);

// The sleep test with `sleep` in place of my_usleep().
void run_sleep_test_with(usleep_function sleep);
