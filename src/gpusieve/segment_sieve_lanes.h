// SegSieve's two sieving phases as the host device runs them, one call per block: the
// primes up to 251 as periodic word masks ANDed in a vector at a time, the offsets of
// the row primes many at once in vector lanes, the hits of a prime below about 18000 as
// a loop of byte stores whose trip count depends only on the prime, and the hits of the
// larger primes, a few or one per prime, gathered into a list first, with those of the next blocks its worker runs in
// the same launch, which it keeps for them. The GPU runs the per-thread forms in
// sieve_kernels.cu and has nothing to call here.
#pragma once

#include "core/device.h"

#if defined(ZORFEL_CUDA_BUILD)
ZORFEL_DEVICE_INLINE void segment_sieve_pattern_host(unsigned int*, const unsigned int*, unsigned int) {}
ZORFEL_DEVICE_INLINE void segment_sieve_clears_host(unsigned int*, const unsigned int*, unsigned int, unsigned int) {}
#else
// Fills segment (GS_SEGMENT_WORDS words) with all bits set except the hits of the
// primes 13 .. 31 (head entries 5 .. 10), for the segment starting at bit seg_start.
void segment_sieve_pattern_host(unsigned int* segment, const unsigned int* pw, unsigned int seg_start);
// Clears in segment (GS_SEGMENT_WORDS words, the pattern primes already sieved) the
// hits of the head primes from index 11 on and of the first `rows` rows of pw, for
// the segment starting at bit seg_start of the pass. Precondition: seg_start is a
// multiple of GS_SEGMENT_BITS (every block's start). Run as a block of a launch
// (hostcuda::launch_serial nonzero), it keeps the hits of the primes above 2^16 for the
// blocks its worker runs next and takes its own from the block before where that one
// kept them for this launch, table and segment.
void segment_sieve_clears_host(unsigned int* segment, const unsigned int* pw, unsigned int rows,
                               unsigned int seg_start);
#endif
