// Microsecond timer on the monotonic high-resolution clock.
#pragma once

#include <cstdint>

struct usec_timer {
  int32_t seconds;
  int32_t microseconds;
};

// Records the current time in *t; with nullptr it only makes sure the clock's frequency is known.
void usec_timer_start(usec_timer* t);
// Microseconds since *t was recorded.
uint64_t usec_timer_elapsed(const usec_timer* t);
