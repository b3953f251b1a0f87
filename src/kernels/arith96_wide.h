// 96-bit modular arithmetic on 64- and 128-bit host integers: the backend the host
// build runs. It computes exactly the same values as arith96_chain (word for word,
// including the truncated quotient), only with fewer, wider instructions.
// A num96 is an unsigned __int128 whose top 32 bits are always zero.
#pragma once

#include <cstdint>

#include "kernels/float_quotient.h"
#include "core/compiler.h"
#include "core/device.h"
#include "core/wideint.h"

struct wide192 {
  unsigned __int128 lo;
  uint64_t hi;
};

// A quotient scale (a positive float) prepared for arith96_wide::quotient: its
// significand as a fixed-point factor and where the fraction of x * factor / 2^64 starts.
struct fixed_quotient_scale {
  float scale;
  uint64_t factor;          // significand << 40, so x * scale = x * factor / 2^(64 + frac_bits); 0 when unused
  unsigned int frac_bits;   // fraction bits of x * factor / 2^64
  unsigned int frac_shift;  // 64 - frac_bits: moves the fraction to the top of a word
};

struct arith96_wide {
  using u128 = unsigned __int128;
  using num96 = u128;
  using num128 = u128;
  using num192 = wide192;

  static constexpr u128 MASK96 = (u128{1} << 96) - 1;

  static ZORFEL_HD_INLINE num96 make96(int96 w) { return (u128{w.d2} << 64) | (uint64_t{w.d1} << 32) | w.d0; }
  static ZORFEL_HD_INLINE int96 words96(num96 a) {
    return {static_cast<unsigned int>(a), static_cast<unsigned int>(a >> 32), static_cast<unsigned int>(a >> 64)};
  }
  static ZORFEL_HD_INLINE num192 make192(int192 w) {
    return {(u128{(uint64_t{w.d3} << 32) | w.d2} << 64) | (uint64_t{w.d1} << 32) | w.d0, (uint64_t{w.d5} << 32) | w.d4};
  }
  static ZORFEL_HD_INLINE int192 words192(num192 b) {
    return {static_cast<unsigned int>(b.lo),       static_cast<unsigned int>(b.lo >> 32),
            static_cast<unsigned int>(b.lo >> 64), static_cast<unsigned int>(b.lo >> 96),
            static_cast<unsigned int>(b.hi),       static_cast<unsigned int>(b.hi >> 32)};
  }
  static ZORFEL_HD_INLINE num96 from32(unsigned int x) { return x; }
  static ZORFEL_HD_INLINE unsigned int top32(num96 a) { return static_cast<unsigned int>(a >> 64); }
  static ZORFEL_HD_INLINE uint64_t mid64(num96 a) { return static_cast<uint64_t>(a >> 32); }
  static ZORFEL_HD_INLINE uint64_t low64(num96 a) { return static_cast<uint64_t>(a); }
  static ZORFEL_HD_INLINE bool is_one(num96 a) { return a == 1; }

  // Quotient estimates: the same value as float_quotient(x, scale), but taken from the
  // exact product y = x * scale in fixed point, off the float conversions' latency.
  // With n = floor(y) < 64, float_quotient's two roundings to nearest move y by less
  // than y * 2^-22 < 2^-16; when the fraction of y lies in [2^-15, 1 - 2^-15] (its top
  // 64 bits are checked; this fails with probability about 2^-14, and always for
  // x = 0), the float lands strictly between n and n + 1 and truncates to n. Otherwise,
  // and for scales outside [2^-64, 2^-16), the float path itself runs.
  using quotient_scale = fixed_quotient_scale;
  static ZORFEL_HD_INLINE quotient_scale prepare_quotient(float scale) {
    const unsigned int bits = float_bits(scale);
    const unsigned int e = bits >> 23;                     // biased exponent; sign bit set gives e > 255
    if (e < 63u || e > 110u) return {scale, 0u, 63u, 1u};  // a zero product never passes the check
    const unsigned int frac_bits = 126u - e;               // scale = significand * 2^(e - 150)
    return {scale, uint64_t{(bits & 0x7FFFFFu) | 0x800000u} << 40, frac_bits, 64u - frac_bits};
  }
  static ZORFEL_HD_INLINE unsigned int quotient(uint64_t x, const quotient_scale& s) {
    const uint64_t hi = static_cast<uint64_t>((u128{x} * s.factor) >> 64);
    const uint64_t n = hi >> s.frac_bits;
    const uint64_t fraction = hi << s.frac_shift;  // fraction * 2^64, low bits dropped
    constexpr uint64_t GUARD = uint64_t{1} << 49;  // 2^-15
    if (ZORFEL_LIKELY(n < 64 && fraction - GUARD <= ~uint64_t{0} - 2 * GUARD)) {
      return static_cast<unsigned int>(n);
    }
    return float_quotient(x, s.scale);
  }

  // The float steps of the per-candidate set-up, on one float (the lane backend has
  // one per lane).
  using flt = float;
  static ZORFEL_HD_INLINE flt quotient_factor(uint64_t top) { return ::quotient_factor(top); }
  static ZORFEL_HD_INLINE flt scale_float(flt x, float s) { return fmul_rn(x, s); }
  static ZORFEL_HD_INLINE unsigned int float_quotient(uint64_t x, flt scale) { return ::float_quotient(x, scale); }

  static ZORFEL_HD_INLINE num96 add(num96 a, num96 b) { return (a + b) & MASK96; }
  static ZORFEL_HD_INLINE num96 sub(num96 a, num96 b) { return (a - b) & MASK96; }
  static ZORFEL_HD_INLINE num96 cond_sub(num96 a, num96 m) {
    u128 t = a - m;
    return static_cast<int64_t>(static_cast<uint64_t>(t >> 64)) < 0 ? a : t;
  }
  static ZORFEL_HD_INLINE unsigned int ge(num96 a, num96 b) { return a >= b ? 1u : 0u; }
  // Doublings for bit 0 or 1, as an addition of a masked copy (shorter than a shift by
  // a variable count on 128-bit values).
  static ZORFEL_HD_INLINE u128 mask_of(unsigned int bit) {
    const uint64_t m = uint64_t{0} - bit;
    return (u128{m} << 64) | m;
  }
  static ZORFEL_HD_INLINE num96 dbl_if(num96 a, unsigned int bit) { return (a + (a & mask_of(bit))) & MASK96; }
  template <int N>
  static ZORFEL_HD_INLINE num96 shl(num96 a) {
    static_assert(N > 0 && N < 96, "shift out of range");
    return (a << N) & MASK96;
  }
  static ZORFEL_HD_INLINE num96 mul32(unsigned int a, num96 b) { return (a * b) & MASK96; }
  static ZORFEL_HD_INLINE num96 mul_lo(num96 a, num96 b) {
    // Only the low 96 bits matter: lo64(a)*b + (hi32(a)*lo32(b) << 64).
    uint64_t alo = static_cast<uint64_t>(a);
    uint64_t ahi = static_cast<uint64_t>(a >> 64);
    u128 p = alo * b;
    uint64_t top = static_cast<uint64_t>(p >> 64) + ahi * static_cast<uint64_t>(b);
    return ((u128{top} << 64) | static_cast<uint64_t>(p)) & MASK96;
  }
  // floor(T / 2^96) with T the sum of the 32-bit word products B_i * u_j, i + j >= 2
  // (as arith96_chain::qhat): with B = Bh*2^64 + Bl and u = uh*2^64 + ul that is
  // floor((Bh*uh*2^64 + Bh*ul + Bl*uh + B1*u1) / 2^32).
  static ZORFEL_HD_INLINE num96 qhat(num96 B, num96 u) {
    uint64_t bl = static_cast<uint64_t>(B), bh = static_cast<uint64_t>(B >> 64);
    uint64_t ul = static_cast<uint64_t>(u), uh = static_cast<uint64_t>(u >> 64);
    u128 s = (u128{bh * uh} << 64) + u128{bh} * ul + u128{bl} * uh + (bl >> 32) * (ul >> 32);
    return s >> 32;
  }
  static ZORFEL_HD_INLINE num192 sqr(num96 a) {
    uint64_t lo = static_cast<uint64_t>(a), hi = static_cast<uint64_t>(a >> 64);
    u128 p0 = u128{lo} * lo;
    u128 p1 = u128{lo} * hi;  // below 2^96
    uint64_t p2 = hi * hi;
    u128 mid = p1 << 65;
    u128 low = p0 + mid;
    uint64_t carry = low < p0;
    return {low, static_cast<uint64_t>(p1 >> 63) + p2 + carry};
  }
  static ZORFEL_HD_INLINE num192 sqr160(num96 a) {
    num192 b = sqr(a);
    b.hi &= 0xFFFFFFFFu;
    return b;
  }
  static ZORFEL_HD_INLINE num192 dbl_if192(num192 b, unsigned int bit) {
    return {b.lo << bit, (b.hi << bit) | (static_cast<uint64_t>(b.lo >> 127) & bit)};
  }
  static ZORFEL_HD_INLINE num192 dbl_if160(num192 b, unsigned int bit) {
    return {b.lo + (b.lo & mask_of(bit)), ((b.hi << bit) | (static_cast<uint64_t>(b.lo >> 127) & bit)) & 0xFFFFFFFFu};
  }
  static ZORFEL_HD_INLINE num96 shr64(num192 b) { return ((b.lo >> 64) | (u128{b.hi} << 64)) & MASK96; }
  // Bits 64+r .. 159+r, 0 <= r <= 31: two 64-bit double shifts (r < 64 needs no
  // select between words).
  static ZORFEL_HD_INLINE num96 shr(num192 b, unsigned int r) {
    const uint64_t w1 = static_cast<uint64_t>(b.lo >> 64), w2 = b.hi;
    const uint64_t lo = (w1 >> r) | ((w2 << 1) << (63 - r));
    return (u128{(w2 >> r) & 0xFFFFFFFFu} << 64) | lo;
  }
  static ZORFEL_HD_INLINE num96 low96(num192 b) { return b.lo & MASK96; }

  static ZORFEL_HD_INLINE num128 low128(num192 b) { return b.lo; }
  static ZORFEL_HD_INLINE num128 mul_lo128(num96 a, num96 b) { return a * b; }
  static ZORFEL_HD_INLINE num128 mul32_128(unsigned int a, num96 b) { return a * b; }
  static ZORFEL_HD_INLINE num128 sub128(num128 a, num128 b) { return a - b; }
  static ZORFEL_HD_INLINE num128 dbl_if128(num128 a, unsigned int bit) { return a << bit; }
  static ZORFEL_HD_INLINE uint64_t top64_128(num128 a) { return static_cast<uint64_t>(a >> 64); }
  static ZORFEL_HD_INLINE num96 cond_sub128(num128 r, num96 m) {
    u128 t = r - m;
    return (r >= m ? t : r) & MASK96;
  }
};
