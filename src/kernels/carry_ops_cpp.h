// Plain C++ twins of the carry-chain primitives (host build and nvcc's host pass; see
// carry_ops.h). The carry travels in the carry_flag record.
#pragma once

// Builds multi-word sums, differences and products from 32-bit words by widening each step to 64
// bits and keeping the overflow in f.c. A chain opens with a form that ignores the old flag and
// sets it, continues with forms that read and rewrite it, and closes with one that only reads it.
// The multiply forms pass one half of a product to the adders, so they share the same flag.
ZORFEL_HD_INLINE unsigned int add_cc(carry_flag& f, unsigned int a, unsigned int b) {
  uint64_t s = uint64_t{a} + b;
  f.c = static_cast<unsigned int>(s >> 32);
  return static_cast<unsigned int>(s);
}
ZORFEL_HD_INLINE unsigned int addc_cc(carry_flag& f, unsigned int a, unsigned int b) {
  // The largest sum, 2 * (2^32 - 1) + 1 = 2^33 - 1, still leaves a carry of at most 1.
  uint64_t s = uint64_t{a} + b + f.c;
  f.c = static_cast<unsigned int>(s >> 32);
  return static_cast<unsigned int>(s);
}
// Meant for the top word: the carry out is dropped and f.c stays as it was.
ZORFEL_HD_INLINE unsigned int addc(carry_flag& f, unsigned int a, unsigned int b) { return a + b + f.c; }
// For subtraction the flag holds the borrow (1 when the result went below zero).
ZORFEL_HD_INLINE unsigned int sub_cc(carry_flag& f, unsigned int a, unsigned int b) {
  uint64_t d = uint64_t{a} - b;
  // A difference that is not negative stays below 2^32, so bit 63 is set only after a wrap: 0 - 1
  // gives 2^64 - 1 and borrow 1.
  f.c = static_cast<unsigned int>(d >> 63);
  return static_cast<unsigned int>(d);
}
ZORFEL_HD_INLINE unsigned int subc_cc(carry_flag& f, unsigned int a, unsigned int b) {
  uint64_t d = uint64_t{a} - b - f.c;
  f.c = static_cast<unsigned int>(d >> 63);
  return static_cast<unsigned int>(d);
}
ZORFEL_HD_INLINE unsigned int subc(carry_flag& f, unsigned int a, unsigned int b) { return a - b - f.c; }
ZORFEL_HD_INLINE unsigned int mad_lo_cc(carry_flag& f, unsigned int a, unsigned int b, unsigned int c) {
  return add_cc(f, a * b, c);
}
ZORFEL_HD_INLINE unsigned int madc_lo_cc(carry_flag& f, unsigned int a, unsigned int b, unsigned int c) {
  return addc_cc(f, a * b, c);
}
ZORFEL_HD_INLINE unsigned int madc_lo(carry_flag& f, unsigned int a, unsigned int b, unsigned int c) {
  return addc(f, a * b, c);
}
ZORFEL_HD_INLINE unsigned int mul_hi32(unsigned int a, unsigned int b) {
  return static_cast<unsigned int>((uint64_t{a} * b) >> 32);
}
ZORFEL_HD_INLINE unsigned int mad_hi_cc(carry_flag& f, unsigned int a, unsigned int b, unsigned int c) {
  return add_cc(f, mul_hi32(a, b), c);
}
ZORFEL_HD_INLINE unsigned int madc_hi_cc(carry_flag& f, unsigned int a, unsigned int b, unsigned int c) {
  return addc_cc(f, mul_hi32(a, b), c);
}
ZORFEL_HD_INLINE unsigned int madc_hi(carry_flag& f, unsigned int a, unsigned int b, unsigned int c) {
  return addc(f, mul_hi32(a, b), c);
}

ZORFEL_HD_INLINE unsigned int shl_funnel(unsigned int lo, unsigned int hi, unsigned int n) {
  // With n = 4, hi = 1 and lo = 0xF0000000 the result is 0x1F; n = 0 returns hi.
  return static_cast<unsigned int>((((uint64_t{hi} << 32) | lo) << n) >> 32);
}
ZORFEL_HD_INLINE unsigned int shr_funnel(unsigned int lo, unsigned int hi, unsigned int n) {
  return static_cast<unsigned int>(((uint64_t{hi} << 32) | lo) >> n);
}
