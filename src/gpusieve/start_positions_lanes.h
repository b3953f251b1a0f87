// CalcBitToClear's start positions as the host device computes them, a vector of primes
// at a time in double precision, where every product of the steps is an integer below
// 2^53 and so exact; the GPU runs gs_first_position() per thread (sieve_device.h) and
// has nothing to call here.
#pragma once

#include <cstdint>

#include "core/device.h"

#if defined(ZORFEL_CUDA_BUILD)
ZORFEL_DEVICE_INLINE void gs_first_positions_host(unsigned int, uint64_t, const unsigned int*, const unsigned int*,
                                                  unsigned int, unsigned int*) {}
#else
// i0[j] = gs_first_position(exponent, k, r[j], w[j]) for j < count. Precondition:
// 2 <= r[j] < 2^24 (every sieving prime of the largest GPUSievePrimes is), w[j] < r[j].
void gs_first_positions_host(unsigned int exponent, uint64_t k, const unsigned int* r, const unsigned int* w,
                             unsigned int count, unsigned int* i0);
#endif
