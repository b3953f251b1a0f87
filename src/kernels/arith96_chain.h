// 96-bit modular arithmetic on 32-bit words with explicit carry chains: the backend
// the GPU runs (and the host build can run, through the C++ twins of carry_ops.h).
// Values are 96-bit (int96), 128-bit (words128) and 192-bit (int192) records, least
// significant word first; every operation's result is defined modulo its width.
#pragma once

#include "kernels/carry_ops.h"
#include "kernels/float_quotient.h"
#include "kernels/kernel_intrinsics.h"
#include "core/wideint.h"

struct words128 {
  unsigned int d0, d1, d2, d3;
};

struct arith96_chain {
  using num96 = int96;
  using num128 = words128;
  using num192 = int192;

  static ZORFEL_HD_INLINE num96 make96(int96 w) { return w; }
  static ZORFEL_HD_INLINE int96 words96(num96 a) { return a; }
  static ZORFEL_HD_INLINE num192 make192(int192 w) { return w; }
  static ZORFEL_HD_INLINE int192 words192(num192 b) { return b; }
  static ZORFEL_HD_INLINE num96 from32(unsigned int x) { return {x, 0u, 0u}; }
  static ZORFEL_HD_INLINE unsigned int top32(num96 a) { return a.d2; }
  // Bits 32..95 and 0..63.
  static ZORFEL_HD_INLINE uint64_t mid64(num96 a) { return (uint64_t{a.d2} << 32) | a.d1; }
  static ZORFEL_HD_INLINE uint64_t low64(num96 a) { return (uint64_t{a.d1} << 32) | a.d0; }
  static ZORFEL_HD_INLINE bool is_one(num96 a) { return ((a.d0 ^ 1u) | a.d1 | a.d2) == 0u; }

  // Quotient estimates floor(float(x) * scale) as float_quotient computes them; the
  // prepared scale is the float itself.
  using quotient_scale = float;
  static ZORFEL_HD_INLINE quotient_scale prepare_quotient(float scale) { return scale; }
  static ZORFEL_HD_INLINE unsigned int quotient(uint64_t x, quotient_scale scale) { return float_quotient(x, scale); }

  // The float steps of the per-candidate set-up, on one float (the lane backend has
  // one per lane).
  using flt = float;
  static ZORFEL_HD_INLINE flt quotient_factor(uint64_t top) { return ::quotient_factor(top); }
  static ZORFEL_HD_INLINE flt scale_float(flt x, float s) { return fmul_rn(x, s); }
  static ZORFEL_HD_INLINE unsigned int float_quotient(uint64_t x, flt scale) { return ::float_quotient(x, scale); }

  static ZORFEL_HD_INLINE num96 add(num96 a, num96 b) {
    carry_flag f{0};
    num96 r;
    r.d0 = add_cc(f, a.d0, b.d0);
    r.d1 = addc_cc(f, a.d1, b.d1);
    r.d2 = addc(f, a.d2, b.d2);
    return r;
  }
  static ZORFEL_HD_INLINE num96 sub(num96 a, num96 b) {
    carry_flag f{0};
    num96 r;
    r.d0 = sub_cc(f, a.d0, b.d0);
    r.d1 = subc_cc(f, a.d1, b.d1);
    r.d2 = subc(f, a.d2, b.d2);
    return r;
  }
  // a - m when a >= m, else a.
  static ZORFEL_HD_INLINE num96 cond_sub(num96 a, num96 m) {
    carry_flag f{0};
    num96 t;
    t.d0 = sub_cc(f, a.d0, m.d0);
    t.d1 = subc_cc(f, a.d1, m.d1);
    t.d2 = subc_cc(f, a.d2, m.d2);
    unsigned int keep = subc(f, 0u, 0u);  // all ones when a < m
    return {(t.d0 & ~keep) | (a.d0 & keep), (t.d1 & ~keep) | (a.d1 & keep), (t.d2 & ~keep) | (a.d2 & keep)};
  }
  // 1 when a >= b, else 0.
  static ZORFEL_HD_INLINE unsigned int ge(num96 a, num96 b) {
    carry_flag f{0};
    sub_cc(f, a.d0, b.d0);
    subc_cc(f, a.d1, b.d1);
    subc_cc(f, a.d2, b.d2);
    return 1u + subc(f, 0u, 0u);
  }
  // a << bit, bit 0 or 1.
  static ZORFEL_HD_INLINE num96 dbl_if(num96 a, unsigned int bit) {
    return {a.d0 << bit, shl_funnel(a.d0, a.d1, bit), shl_funnel(a.d1, a.d2, bit)};
  }
  // a << N for 0 < N < 96.
  template <int N>
  static ZORFEL_HD_INLINE num96 shl(num96 a) {
    static_assert(N > 0 && N < 96, "shift out of range");
    if constexpr (N >= 64) {
      return {0u, 0u, a.d0 << (N - 64)};
    } else if constexpr (N >= 32) {
      return {0u, a.d0 << (N - 32), shl_funnel(a.d0, a.d1, N - 32)};
    } else {
      return {a.d0 << N, shl_funnel(a.d0, a.d1, N), shl_funnel(a.d1, a.d2, N)};
    }
  }
  // Low 96 bits of a * b for a 32-bit a.
  static ZORFEL_HD_INLINE num96 mul32(unsigned int a, num96 b) {
    carry_flag f{0};
    num96 r;
    r.d0 = a * b.d0;
    r.d1 = mad_hi_cc(f, a, b.d0, a * b.d1);
    r.d2 = madc_hi(f, a, b.d1, a * b.d2);
    return r;
  }
  // Low 96 bits of a * b.
  static ZORFEL_HD_INLINE num96 mul_lo(num96 a, num96 b) {
    carry_flag f{0};
    num96 r;
    r.d0 = a.d0 * b.d0;
    r.d1 = mad_hi_cc(f, a.d0, b.d0, a.d0 * b.d1);
    r.d2 = madc_hi(f, a.d0, b.d1, a.d0 * b.d2);
    r.d1 = mad_lo_cc(f, a.d1, b.d0, r.d1);
    r.d2 = madc_hi(f, a.d1, b.d0, r.d2);
    r.d2 += a.d1 * b.d1 + a.d2 * b.d0;
    return r;
  }
  // Truncated high product: floor(T / 2^96), T the sum of the word products
  // B_i * u_j with i + j >= 2 (the three lowest products are left out, so the value
  // falls short of floor(B * u / 2^96) by at most 2).
  static ZORFEL_HD_INLINE num96 qhat(num96 B, num96 u) {
    carry_flag f{0};
    unsigned int w0 = B.d2 * u.d0, w1 = B.d2 * u.d1, w2 = B.d2 * u.d2, w3;
    w1 = mad_hi_cc(f, B.d2, u.d0, w1);
    w2 = madc_hi_cc(f, B.d2, u.d1, w2);
    w3 = madc_hi(f, B.d2, u.d2, 0u);
    w0 = mad_lo_cc(f, B.d1, u.d1, w0);
    w1 = madc_hi_cc(f, B.d1, u.d1, w1);
    w2 = madc_hi_cc(f, B.d1, u.d2, w2);
    w3 = addc(f, w3, 0u);
    w1 = mad_lo_cc(f, B.d1, u.d2, w1);
    w2 = addc_cc(f, w2, 0u);
    w3 = addc(f, w3, 0u);
    w0 = mad_lo_cc(f, B.d0, u.d2, w0);
    w1 = madc_hi_cc(f, B.d0, u.d2, w1);
    w2 = addc_cc(f, w2, 0u);
    w3 = addc(f, w3, 0u);
    (void)w0;
    return {w1, w2, w3};
  }
  // Cross products a0a1, a0a2, a1a2 doubled, at words 1..5.
  static ZORFEL_HD_INLINE num192 sqr_cross_doubled(num96 a) {
    carry_flag f{0};
    num192 c;
    c.d0 = 0u;
    c.d1 = a.d0 * a.d1;
    c.d2 = mad_lo_cc(f, a.d0, a.d2, mulhi32(a.d0, a.d1));
    c.d3 = madc_hi(f, a.d0, a.d2, 0u);
    c.d3 = mad_lo_cc(f, a.d1, a.d2, c.d3);
    c.d4 = madc_hi(f, a.d1, a.d2, 0u);
    c.d5 = c.d4 >> 31;
    c.d4 = shl_funnel(c.d3, c.d4, 1);
    c.d3 = shl_funnel(c.d2, c.d3, 1);
    c.d2 = shl_funnel(c.d1, c.d2, 1);
    c.d1 <<= 1;
    return c;
  }
  // a^2, all 192 bits.
  static ZORFEL_HD_INLINE num192 sqr(num96 a) {
    num192 c = sqr_cross_doubled(a);
    carry_flag f{0};
    c.d0 = a.d0 * a.d0;
    c.d1 = mad_hi_cc(f, a.d0, a.d0, c.d1);
    c.d2 = madc_lo_cc(f, a.d1, a.d1, c.d2);
    c.d3 = madc_hi_cc(f, a.d1, a.d1, c.d3);
    c.d4 = madc_lo_cc(f, a.d2, a.d2, c.d4);
    c.d5 = madc_hi(f, a.d2, a.d2, c.d5);
    return c;
  }
  // a^2 modulo 2^160 (word 5 is left undefined).
  static ZORFEL_HD_INLINE num192 sqr160(num96 a) {
    carry_flag f{0};
    num192 c;
    c.d1 = a.d0 * a.d1;
    c.d2 = mad_lo_cc(f, a.d0, a.d2, mulhi32(a.d0, a.d1));
    c.d3 = madc_hi(f, a.d0, a.d2, 0u);
    c.d3 = mad_lo_cc(f, a.d1, a.d2, c.d3);
    c.d4 = madc_hi(f, a.d1, a.d2, 0u);
    c.d4 = shl_funnel(c.d3, c.d4, 1);
    c.d3 = shl_funnel(c.d2, c.d3, 1);
    c.d2 = shl_funnel(c.d1, c.d2, 1);
    c.d1 <<= 1;
    c.d0 = a.d0 * a.d0;
    c.d1 = mad_hi_cc(f, a.d0, a.d0, c.d1);
    c.d2 = madc_lo_cc(f, a.d1, a.d1, c.d2);
    c.d3 = madc_hi_cc(f, a.d1, a.d1, c.d3);
    c.d4 = madc_lo(f, a.d2, a.d2, c.d4);
    c.d5 = 0u;
    return c;
  }
  // b << bit (bit 0 or 1), modulo 2^192 and modulo 2^160.
  static ZORFEL_HD_INLINE num192 dbl_if192(num192 b, unsigned int bit) {
    return {b.d0 << bit,
            shl_funnel(b.d0, b.d1, bit),
            shl_funnel(b.d1, b.d2, bit),
            shl_funnel(b.d2, b.d3, bit),
            shl_funnel(b.d3, b.d4, bit),
            shl_funnel(b.d4, b.d5, bit)};
  }
  static ZORFEL_HD_INLINE num192 dbl_if160(num192 b, unsigned int bit) {
    return {b.d0 << bit,
            shl_funnel(b.d0, b.d1, bit),
            shl_funnel(b.d1, b.d2, bit),
            shl_funnel(b.d2, b.d3, bit),
            shl_funnel(b.d3, b.d4, bit),
            0u};
  }
  // Bits 64..159 of b, and bits 64+r .. 159+r for 0 <= r <= 31.
  static ZORFEL_HD_INLINE num96 shr64(num192 b) { return {b.d2, b.d3, b.d4}; }
  static ZORFEL_HD_INLINE num96 shr(num192 b, unsigned int r) {
    return {shr_funnel(b.d2, b.d3, r), shr_funnel(b.d3, b.d4, r), shr_funnel(b.d4, b.d5, r)};
  }
  static ZORFEL_HD_INLINE num96 low96(num192 b) { return {b.d0, b.d1, b.d2}; }

  // 128-bit remainders of the 95-bit kernel.
  static ZORFEL_HD_INLINE num128 low128(num192 b) { return {b.d0, b.d1, b.d2, b.d3}; }
  // Low 128 bits of a * b.
  static ZORFEL_HD_INLINE num128 mul_lo128(num96 a, num96 b) {
    carry_flag f{0};
    num128 r;
    r.d0 = a.d0 * b.d0;
    r.d1 = a.d0 * b.d1;
    r.d2 = a.d0 * b.d2;
    r.d1 = mad_hi_cc(f, a.d0, b.d0, r.d1);
    r.d2 = madc_hi_cc(f, a.d0, b.d1, r.d2);
    r.d3 = madc_hi(f, a.d0, b.d2, 0u);
    r.d1 = mad_lo_cc(f, a.d1, b.d0, r.d1);
    r.d2 = madc_lo_cc(f, a.d1, b.d1, r.d2);
    r.d3 = madc_lo(f, a.d1, b.d2, r.d3);
    r.d2 = mad_hi_cc(f, a.d1, b.d0, r.d2);
    r.d3 = madc_hi(f, a.d1, b.d1, r.d3);
    r.d2 = mad_lo_cc(f, a.d2, b.d0, r.d2);
    r.d3 = madc_lo(f, a.d2, b.d1, r.d3);
    r.d3 += mulhi32(a.d2, b.d0);
    return r;
  }
  // a * b for a 32-bit a (exact below 2^128).
  static ZORFEL_HD_INLINE num128 mul32_128(unsigned int a, num96 b) {
    carry_flag f{0};
    num128 r;
    r.d0 = a * b.d0;
    r.d1 = mad_hi_cc(f, a, b.d0, a * b.d1);
    r.d2 = madc_hi_cc(f, a, b.d1, a * b.d2);
    r.d3 = madc_hi(f, a, b.d2, 0u);
    return r;
  }
  static ZORFEL_HD_INLINE num128 sub128(num128 a, num128 b) {
    carry_flag f{0};
    num128 r;
    r.d0 = sub_cc(f, a.d0, b.d0);
    r.d1 = subc_cc(f, a.d1, b.d1);
    r.d2 = subc_cc(f, a.d2, b.d2);
    r.d3 = subc(f, a.d3, b.d3);
    return r;
  }
  static ZORFEL_HD_INLINE num128 dbl_if128(num128 a, unsigned int bit) {
    return {a.d0 << bit, shl_funnel(a.d0, a.d1, bit), shl_funnel(a.d1, a.d2, bit), shl_funnel(a.d2, a.d3, bit)};
  }
  // Bits 64..127.
  static ZORFEL_HD_INLINE uint64_t top64_128(num128 a) { return (uint64_t{a.d3} << 32) | a.d2; }
  // r - m when r >= m, else r; the result must lie below 2^96.
  static ZORFEL_HD_INLINE num96 cond_sub128(num128 r, num96 m) {
    carry_flag f{0};
    num96 t;
    t.d0 = sub_cc(f, r.d0, m.d0);
    t.d1 = subc_cc(f, r.d1, m.d1);
    t.d2 = subc_cc(f, r.d2, m.d2);
    unsigned int t3 = subc_cc(f, r.d3, 0u);
    unsigned int keep = subc(f, 0u, 0u);
    (void)t3;
    return {(t.d0 & ~keep) | (r.d0 & keep), (t.d1 & ~keep) | (r.d1 & keep), (t.d2 & ~keep) | (r.d2 & keep)};
  }
};
