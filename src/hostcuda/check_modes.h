// The check modes of the host runtime, for tests: faults that the GPU would show and
// the host's fixed thread order would hide.
// - Shuffling: blocks are handed out in a random order, and within each stretch
//   between barriers the threads of a block (lane groups as groups, the threads of a
//   whole-block phase loop) run in a random order. Seeded: the same seed gives the
//   same orders.
// - Strict: every block runs its threads as fibers and the phases in their per-thread
//   forms; a barrier that not every live thread of the block reaches ends the program
//   naming the kernel, and so does a shared-memory race (shared_shadow.h). The share
//   starts every block filled with a poison byte, as a GPU gives no block the last
//   block's contents.
// Both are off unless the environment sets ZORFEL_HOST_SHUFFLE=<seed> (not 0) or
// ZORFEL_HOST_STRICT=1, or a test switches them here. A launch takes the modes in
// force when it is queued.
#pragma once

#include <cstdint>

namespace hostcuda {

// The modes of one launch; seed is the launch's own, drawn from the mode's seed and
// the number of launches queued since it was set.
struct check_settings {
  bool shuffle = false;
  bool strict = false;
  uint64_t seed = 0;
};

// The byte the strict mode fills the share with at every block start.
constexpr unsigned char share_poison_byte = 0xa5;

void set_shuffle_order(bool on, uint64_t seed);
void set_strict_checks(bool on);
bool strict_checks();
// The seed set last (0 when shuffling is off), for messages.
uint64_t shuffle_seed();

// The modes for a launch being queued now.
check_settings checks_for_launch();

// A number derived from two others (splitmix64), for seeds of blocks and rounds.
uint64_t mix_seed(uint64_t a, uint64_t b);
// order[0 .. n-1] = a random permutation of 0 .. n-1 drawn from seed.
void shuffled_order(unsigned* order, unsigned n, uint64_t seed);

// Ends the program with "host runtime: <kernel name>: <what>", adding the shuffle
// seed when shuffling.
[[noreturn]] void check_failed(const char* kernel, const char* what);

}  // namespace hostcuda
