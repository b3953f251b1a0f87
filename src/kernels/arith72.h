// The 24-bit-limb values of the 71-bit kernel (int72, int144): conversion to and from
// the 32-bit words its arithmetic works on.
#pragma once

#include <cstdint>

#include "core/device.h"
#include "core/wideint.h"

// k = d0 + d1 * 2^24 + d2 * 2^48 (modulo 2^64).
ZORFEL_HD_INLINE uint64_t k_from_int72(int72 k) {
  return uint64_t{k.d0} + (uint64_t{k.d1} << 24) + (uint64_t{k.d2} << 48);
}

// The six 24-bit limbs of a start power as 32-bit words.
ZORFEL_HD_INLINE int192 int192_of_int144(int144 a) {
  return {
      a.d0 + (a.d1 << 24), (a.d1 >> 8) + (a.d2 << 16), (a.d2 >> 16) + (a.d3 << 8), a.d4 + (a.d5 << 24), a.d5 >> 8, 0u};
}

// q as 24-bit limbs: d0 = bits 0..23, d1 = bits 24..47, d2 = bits 48 and up.
ZORFEL_HD_INLINE int72 int72_of_int96(int96 q) {
  return {q.d0 & 0xFFFFFFu, ((q.d0 >> 24) | (q.d1 << 8)) & 0xFFFFFFu, (q.d1 >> 16) | (q.d2 << 16)};
}
