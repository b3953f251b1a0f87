// Short polling before sleeping: a thread that waits for the runtime first polls
// for a while, so that a wait which ends soon costs no thread wake-up. Between polls
// it yields, so on a machine with fewer cores than busy threads the poller does
// not hold a core that another thread needs.
#pragma once

#include <chrono>
#include <thread>

#include "hostcuda/cpu_arch.h"

namespace hostcuda {

// How long a waiting thread polls before it sleeps.
constexpr auto poll_before_sleep = std::chrono::microseconds(50);

// Polls ready() until it holds (true) or until deadline (false).
template <typename Ready>
bool poll_until(Ready ready, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    for (int i = 0; i < 128; i++) {
      if (ready()) return true;
      cpu_spin_hint();
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

// Polls ready() for up to poll_before_sleep.
template <typename Ready>
bool poll_briefly(Ready ready) {
  return poll_until(ready, std::chrono::steady_clock::now() + poll_before_sleep);
}

}  // namespace hostcuda
