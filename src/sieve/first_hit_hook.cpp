// The program's hook after the first hits are computed: nothing to do. Weak, so that a
// test build can link a definition of its own instead.
#include "sieve/first_hit_hook.h"

__attribute__((weak)) void after_first_hits(unsigned int, uint64_t, int*, int, int) {}
