// Bit order of the GPU sieve's bit array d_sieve_bits, shared by SegSieve and the
// GPU-sieve test kernels: candidate i of a pass (k = k_origin + 4620 * i) is bit
// (i & 31) of 32-bit word i >> 5, bit 0 being the least significant. The words are
// little-endian, so this is also bit (i & 7) of byte i >> 3. A set bit is a survivor.
#pragma once

#include "core/device.h"

// True when candidate i of the pass survived the sieve.
ZORFEL_HD_INLINE bool sieve_bit_test(const unsigned int* sieve_words, unsigned int i) {
  return (sieve_words[i >> 5] >> (i & 31)) & 1u;
}
