// Modular arithmetic of the GPU sieve kernels, shared with the host build's tests:
// inverses modulo a sieving prime, the first bit to clear for a k_origin, and the
// division-free offset of a prime's next hit within a segment.
#pragma once

#include <cstdint>

#include "core/device.h"

// Inverse of x modulo the prime r by the extended Euclidean algorithm, in 0 .. r - 1.
// Pre: 0 < x < r < 2^31.
ZORFEL_DEVICE_INLINE unsigned int gs_inverse_mod(unsigned int x, unsigned int r) {
  unsigned int a = r, b = x;
  int t0 = 0, t1 = 1;
  while (b != 0) {
    const unsigned int q = a / b;
    const unsigned int rest = a - q * b;
    a = b;
    b = rest;
    const int t2 = t0 - static_cast<int>(q) * t1;
    t0 = t1;
    t1 = t2;
  }
  return t0 < 0 ? static_cast<unsigned int>(t0 + static_cast<int>(r)) : static_cast<unsigned int>(t0);
}

// Smallest i >= 0 with r | 2 * p * (k + 4620 * i) + 1, given w = (9240 * p)^-1 mod r.
ZORFEL_DEVICE_INLINE unsigned int gs_first_position(unsigned int exponent, uint64_t k, unsigned int r, unsigned int w) {
  const uint64_t k_mod = k % r;
  const unsigned int y = static_cast<unsigned int>((2ull * exponent * k_mod + 1) % r);
  return static_cast<unsigned int>((static_cast<uint64_t>(r - y) * w) % r);
}

// Offset from x of the first i >= x with i = i0 (mod r). inv is the ceiling or the
// rounded 32-bit inverse of r; its quotient is off by at most one for x < 2^27.
ZORFEL_DEVICE_INLINE unsigned int gs_offset_in_segment(unsigned int i0, unsigned int x, unsigned int r,
                                                       unsigned int inv) {
  const unsigned int q = __umulhi(x, inv);
  int rest = static_cast<int>(x - q * r);
  if (rest < 0) rest += static_cast<int>(r);
  if (rest >= static_cast<int>(r)) rest -= static_cast<int>(r);
  int f = static_cast<int>(i0) - rest;
  if (f < 0) f += static_cast<int>(r);
  return static_cast<unsigned int>(f);
}
