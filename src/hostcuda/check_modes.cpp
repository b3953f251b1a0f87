// The switches of the check modes and the seeded orders they use.
#include "hostcuda/check_modes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hostcuda {
namespace {

// Base 0 lets strtoull take decimal, 0x hex or leading-0 octal; text with no leading number gives
// 0, which leaves shuffling off.
uint64_t seed_from_environment() {
  const char* v = std::getenv("ZORFEL_HOST_SHUFFLE");
  return v == nullptr ? 0 : std::strtoull(v, nullptr, 0);
}
// Unset, empty and exactly "0" mean off; any other text turns the mode on, even "00" or "false".
bool strict_from_environment() {
  const char* v = std::getenv("ZORFEL_HOST_STRICT");
  return v != nullptr && std::strcmp(v, "0") != 0 && v[0] != '\0';
}

struct mode_switches {
  std::atomic<uint64_t> seed{seed_from_environment()};  // 0: not shuffling
  std::atomic<bool> strict{strict_from_environment()};
  std::atomic<uint64_t> launches{0};
};
// The environment is read once, at the first call; later changes to it have no effect.
mode_switches& switches() {
  static mode_switches s;
  return s;
}

}  // namespace

void set_shuffle_order(bool on, uint64_t seed) {
  // seed 0 would read as "off": shift it to a seed of its own
  switches().seed.store(on ? (seed == 0 ? 0x9e3779b97f4a7c15ull : seed) : 0);
  // Counting restarts so that setting the same seed again repeats the same sequence of launch
  // seeds.
  switches().launches.store(0);
}
void set_strict_checks(bool on) { switches().strict.store(on); }
bool strict_checks() { return switches().strict.load(std::memory_order_relaxed); }
uint64_t shuffle_seed() { return switches().seed.load(std::memory_order_relaxed); }

check_settings checks_for_launch() {
  mode_switches& s = switches();
  check_settings c;
  const uint64_t seed = s.seed.load(std::memory_order_relaxed);
  c.strict = s.strict.load(std::memory_order_relaxed);
  if (seed != 0) {
    c.shuffle = true;
    // fetch_add returns the old count, so the first launch mixes in 0, the next 1, and concurrent
    // callers never share a number.
    c.seed = mix_seed(seed, s.launches.fetch_add(1));
  }
  return c;
}

uint64_t mix_seed(uint64_t a, uint64_t b) {
  uint64_t z = a + 0x9e3779b97f4a7c15ull * (b + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Fisher-Yates from the end: for n = 3, slot 2 swaps with one of 0..2, then slot 1 with one of
// 0..1. With n below 2 nothing is drawn.
void shuffled_order(unsigned* order, unsigned n, uint64_t seed) {
  for (unsigned i = 0; i < n; i++) order[i] = i;
  uint64_t state = seed;
  for (unsigned i = n; i > 1; i--) {
    state = mix_seed(state, i);
    const unsigned j = static_cast<unsigned>(state % i);
    const unsigned t = order[i - 1];
    order[i - 1] = order[j];
    order[j] = t;
  }
}

// Prints the mode's seed as it stands now, not the per-launch seed mixed from it.
void check_failed(const char* kernel, const char* what) {
  const uint64_t seed = shuffle_seed();
  if (seed != 0)
    fprintf(stderr, "host runtime: %s: %s (shuffle seed %llu)\n", kernel, what, static_cast<unsigned long long>(seed));
  else
    fprintf(stderr, "host runtime: %s: %s\n", kernel, what);
  abort();
}

}  // namespace hostcuda
