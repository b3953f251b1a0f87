// A hook between the computation of a class's first hits and their check. The program
// passes it without effect; a test build of the binary installs a handler (from a static
// initializer, before main() runs) that alters a first hit, so that the check can be
// seen to catch it.
#pragma once

#include <cstdint>

// first_hits[first..end-1]: the first hit of each sieve prime in the class whose first
// k is k_start, as the check will find them.
using first_hit_hook_handler = void (*)(unsigned int exponent, uint64_t k_start, int* first_hits, int first, int end);

// Installs the handler; nullptr takes it away.
void set_first_hit_hook_handler(first_hit_hook_handler handler);

// Calls the handler when one is installed.
void after_first_hits(unsigned int exponent, uint64_t k_start, int* first_hits, int first, int end);
