// A hook between the computation of a class's first hits and their check. The program's
// own definition does nothing; a test build of the binary replaces it to alter a first
// hit, so that the check can be seen to catch it.
#pragma once

#include <cstdint>

// first_hits[first..end-1]: the first hit of each sieve prime in the class whose first
// k is k_start, as the check will find them.
void after_first_hits(unsigned int exponent, uint64_t k_start, int* first_hits, int first, int end);
