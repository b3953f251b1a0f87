// Sleep test: times my_usleep() for sizes from 1 ms to 128 ms, about one second of
// sleeping per size, and prints the smallest, biggest and average time taken.
#include <cstdio>

#include "diag/diag.h"
#include "core/timer.h"

void run_sleep_test_with(usleep_function sleep) {
  for (unsigned int t = 1000; t < 256000; t *= 2) {
    unsigned int repetitions = 1000000 / t;
    uint64_t smallest = UINT64_MAX;
    uint64_t biggest = 0;
    uint64_t sum = 0;
    for (unsigned int i = 0; i < repetitions; i++) {
      usec_timer timer;
      usec_timer_start(&timer);
      sleep(t);
      uint64_t taken = usec_timer_elapsed(&timer);
      if (taken < smallest) smallest = taken;
      if (taken > biggest) biggest = taken;
      sum += taken;
    }
    std::printf("my_usleep(%6u): t_min = %6lluus, t_max = %6lluus, t_avg = %6lluus\n", t,
                static_cast<unsigned long long>(smallest), static_cast<unsigned long long>(biggest),
                static_cast<unsigned long long>(sum / repetitions));
  }
}

void run_sleep_test() { run_sleep_test_with(my_usleep); }
