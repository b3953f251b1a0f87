// Stand-ins for the kernel intrinsics in nvcc's host pass (see kernel_intrinsics.h);
// they only have to compile.
#pragma once

#include <cstring>

#include "core/compiler.h"

// Widening a first keeps the product's upper half: 0x80000000 times itself gives 0x40000000.
ZORFEL_HD_INLINE unsigned int mulhi32(unsigned int a, unsigned int b) {
  return static_cast<unsigned int>((uint64_t{a} * b) >> 32);
}
ZORFEL_HD_INLINE float fmul_rn(float a, float b) { return a * b; }
ZORFEL_HD_INLINE float fdiv_rn(float a, float b) { return a / b; }
ZORFEL_HD_INLINE float u64_to_float_rn(uint64_t x) { return static_cast<float>(x); }
ZORFEL_HD_INLINE float u64_to_float_rz(uint64_t x) { return static_cast<float>(x); }
// The cast drops the fraction, and C++ defines it only while the truncated value fits 32 unsigned
// bits.
ZORFEL_HD_INLINE unsigned int float_to_u32_rz(float x) { return static_cast<unsigned int>(x); }
// Copying the bytes avoids an aliasing violation: 0x3F800000 becomes 1.0f.
ZORFEL_HD_INLINE float bits_as_float(unsigned int u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
ZORFEL_HD_INLINE unsigned int float_bits(float x) {
  unsigned int u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
// Zero is answered here as 32, which bit_length96() needs to return 0 for q = 0.
ZORFEL_HD_INLINE int leading_zeros32(unsigned int x) { return x == 0u ? 32 : count_leading_zeros32(x); }
