// Per-candidate arithmetic of the six Barrett kernels (barrett76 ... barrett92 and
// their GPU-sieve counterparts): 2^exponent mod q from the start power, over an
// arithmetic backend A. The *_residue functions return the fully reduced residue (for
// the tests), the *_is_factor wrappers are what the kernels call.
//
// Common shape: u = floor(2^(s+96) / q) with s = 64 (76, 77, 79) or s = 63 + range_shift
// = bit_min (87, 88, 92); a = start power after one Barrett step; per exponent bit
// below the start power a square and a Barrett step, the doubling for a 1 bit placed
// per variant; afterwards a float quotient step and one conditional subtraction give
// the residue in [0, q). The loop has no branch that depends on q.
//
// Ranges (q > 2^s; a stays below 10q, a^2 inside the square's width):
//   76: q < 2^76, 160-bit square, doubles a.     77: q < 2^77, 160-bit square, doubles b.
//   79: q < 2^79, float step before the square, doubles a.
//   87: 2^bit_min < q < 2^87, 192-bit square, doubles a.    88: ... q < 2^88, doubles b.
//   92: ... q < 2^92, float step before the square, doubles a.
// Guarded so that a file compiled once per SIMD target (Highway's foreach_target)
// gets these templates anew inside each target's namespace; everywhere else the guard
// is an ordinary include guard.
#if defined(ZORFEL_KERNELS_BARRETT_RESIDUE_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORFEL_KERNELS_BARRETT_RESIDUE_H_
#undef ZORFEL_KERNELS_BARRETT_RESIDUE_H_
#else
#define ZORFEL_KERNELS_BARRETT_RESIDUE_H_
#endif

#include "kernels/arith96.h"
#include "kernels/barrett_core.h"

// Variants of the Barrett loop.
enum barrett_variant { BARRETT_DOUBLE_A, BARRETT_DOUBLE_B, BARRETT_FLOAT_STEP };

// The residue with s = 64 (kernels 76, 77, 79) of the modulus m = q; start_power is
// 2^h, h < 160. Over any backend, so also for W candidates at once.
template <class A, barrett_variant V>
ZORFEL_HD_INLINE typename A::num96 barrett_s64_mod(typename A::num96 m, unsigned int exponent, int low_bits,
                                                   int192 start_power) {
  using num96 = typename A::num96;
  using num192 = typename A::num192;
  const typename A::flt ft = A::quotient_factor(A::mid64(m));
  const num96 u = barrett_constant<A>(m, ft, A::make96(int96{0u, 0u, 1u}));
  const typename A::quotient_scale ft_step = A::prepare_quotient(ft);
  num192 b = A::make192(start_power);
  num96 a = barrett_step<A>(b, A::shr64(b), m, u);
  ZORFEL_KEEP_LOOP
  for (int i = low_bits - 1; i >= 0; i--) {
    const unsigned int bit = (exponent >> i) & 1u;
    if constexpr (V == BARRETT_FLOAT_STEP) a = float_step<A>(a, m, ft_step);
    b = A::sqr160(a);
    if constexpr (V == BARRETT_DOUBLE_B) b = A::dbl_if160(b, bit);
    a = barrett_step<A>(b, A::shr64(b), m, u);
    if constexpr (V != BARRETT_DOUBLE_B) a = A::dbl_if(a, bit);
  }
  return A::cond_sub(float_step<A>(a, m, ft_step), m);
}
template <class A, barrett_variant V>
ZORFEL_HD_INLINE int96 barrett_s64_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return A::words96(barrett_s64_mod<A, V>(A::make96(q), exponent, low_bits, start_power));
}

// The residue with s = 63 + range_shift = bit_min (kernels 87, 88, 92), 65 <= s <= 91;
// start_power is 2^h, h < s + 96.
template <class A, barrett_variant V>
ZORFEL_HD_INLINE typename A::num96 barrett_sx_mod(typename A::num96 m, unsigned int exponent, int low_bits,
                                                  int192 start_power, int range_shift) {
  using num96 = typename A::num96;
  using num192 = typename A::num192;
  const unsigned int r = static_cast<unsigned int>(range_shift - 1);  // s - 64
  const typename A::flt ft = A::quotient_factor(A::mid64(m));
  const num96 u = barrett_constant<A>(m, ft, A::make96(int96{0u, 0u, 1u << r}));
  const typename A::quotient_scale ft_step = A::prepare_quotient(ft);
  num192 b = A::make192(start_power);
  num96 a = barrett_step<A>(b, A::shr(b, r), m, u);
  ZORFEL_KEEP_LOOP
  for (int i = low_bits - 1; i >= 0; i--) {
    const unsigned int bit = (exponent >> i) & 1u;
    if constexpr (V == BARRETT_FLOAT_STEP) a = float_step<A>(a, m, ft_step);
    b = A::sqr(a);
    if constexpr (V == BARRETT_DOUBLE_B) b = A::dbl_if192(b, bit);
    a = barrett_step<A>(b, A::shr(b, r), m, u);
    if constexpr (V != BARRETT_DOUBLE_B) a = A::dbl_if(a, bit);
  }
  return A::cond_sub(float_step<A>(a, m, ft_step), m);
}
template <class A, barrett_variant V>
ZORFEL_HD_INLINE int96 barrett_sx_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power,
                                          int range_shift) {
  return A::words96(barrett_sx_mod<A, V>(A::make96(q), exponent, low_bits, start_power, range_shift));
}

template <class A = arith96>
ZORFEL_HD_INLINE int96 barrett76_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return barrett_s64_residue<A, BARRETT_DOUBLE_A>(q, exponent, low_bits, start_power);
}
template <class A = arith96>
ZORFEL_HD_INLINE int96 barrett77_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return barrett_s64_residue<A, BARRETT_DOUBLE_B>(q, exponent, low_bits, start_power);
}
template <class A = arith96>
ZORFEL_HD_INLINE int96 barrett79_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return barrett_s64_residue<A, BARRETT_FLOAT_STEP>(q, exponent, low_bits, start_power);
}
template <class A = arith96>
ZORFEL_HD_INLINE int96 barrett87_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power,
                                         int range_shift) {
  return barrett_sx_residue<A, BARRETT_DOUBLE_A>(q, exponent, low_bits, start_power, range_shift);
}
template <class A = arith96>
ZORFEL_HD_INLINE int96 barrett88_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power,
                                         int range_shift) {
  return barrett_sx_residue<A, BARRETT_DOUBLE_B>(q, exponent, low_bits, start_power, range_shift);
}
template <class A = arith96>
ZORFEL_HD_INLINE int96 barrett92_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power,
                                         int range_shift) {
  return barrett_sx_residue<A, BARRETT_FLOAT_STEP>(q, exponent, low_bits, start_power, range_shift);
}

ZORFEL_HD_INLINE bool is_one96(int96 r) { return ((r.d0 ^ 1u) | r.d1 | r.d2) == 0u; }

// True when q divides 2^exponent - 1.
ZORFEL_HD_INLINE bool barrett76_is_factor(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return is_one96(barrett76_residue(q, exponent, low_bits, start_power));
}
ZORFEL_HD_INLINE bool barrett77_is_factor(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return is_one96(barrett77_residue(q, exponent, low_bits, start_power));
}
ZORFEL_HD_INLINE bool barrett79_is_factor(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return is_one96(barrett79_residue(q, exponent, low_bits, start_power));
}
ZORFEL_HD_INLINE bool barrett87_is_factor(int96 q, unsigned int exponent, int low_bits, int192 start_power,
                                          int range_shift) {
  return is_one96(barrett87_residue(q, exponent, low_bits, start_power, range_shift));
}
ZORFEL_HD_INLINE bool barrett88_is_factor(int96 q, unsigned int exponent, int low_bits, int192 start_power,
                                          int range_shift) {
  return is_one96(barrett88_residue(q, exponent, low_bits, start_power, range_shift));
}
ZORFEL_HD_INLINE bool barrett92_is_factor(int96 q, unsigned int exponent, int low_bits, int192 start_power,
                                          int range_shift) {
  return is_one96(barrett92_residue(q, exponent, low_bits, start_power, range_shift));
}

#endif  // ZORFEL_KERNELS_BARRETT_RESIDUE_H_
