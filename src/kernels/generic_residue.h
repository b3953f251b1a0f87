// Per-candidate arithmetic of the kernels that take any q below their bit limit
// (zorfel_71: q < 2^71, zorfel_75: q < 2^75, zorfel_95: q < 2^95), over an arithmetic
// backend A. The exponentiation runs modulo the normalised modulus Q = q * 2^z, whose
// top bit is fixed at bit T-1 (T = 71, 75 or 95), so the loop's shifts and Barrett
// constant do not depend on the size of q; since q divides Q, reducing the final
// residue modulo q (reduce96) gives 2^exponent mod q. Quotients are estimated in
// single precision with ft = 0.99999970 / float(Q) (that is float(q) up to a power of
// two): for the Barrett constant, in every iteration of zorfel_95, and in the final
// reduction.
//
// zorfel_71 and zorfel_75 reduce modulo Q like barrett76 (s = 64, a below 10Q);
// zorfel_95 (s = 94) keeps a below Q: its Barrett remainder is taken to 128 bits,
// doubled, brought below 2Q by a float quotient step and below Q by one conditional
// subtraction.
// Guarded so that a file compiled once per SIMD target (Highway's foreach_target)
// gets these templates anew inside each target's namespace; everywhere else the guard
// is an ordinary include guard.
#if defined(ZORFEL_KERNELS_GENERIC_RESIDUE_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORFEL_KERNELS_GENERIC_RESIDUE_H_
#undef ZORFEL_KERNELS_GENERIC_RESIDUE_H_
#else
#define ZORFEL_KERNELS_GENERIC_RESIDUE_H_
#endif

#include "kernels/arith72.h"
#include "kernels/arith96.h"
#include "kernels/backend_lanes.h"
#include "kernels/barrett_core.h"

// Bit length of q (0 for q = 0).
ZORFEL_HD_INLINE int bit_length96(int96 q) {
  return q.d2 != 0u ? 96 - leading_zeros32(q.d2)
                    : (q.d1 != 0u ? 64 - leading_zeros32(q.d1) : 32 - leading_zeros32(q.d0));
}

// q << z modulo 2^96, 0 <= z <= 95.
ZORFEL_HD_INLINE int96 shl_var96(int96 q, int z) {
  int96 t = q;
  if (z >= 64)
    t = {0u, 0u, t.d0};
  else if (z >= 32)
    t = {0u, t.d0, t.d1};
  const unsigned int r = static_cast<unsigned int>(z) & 31u;
  return {t.d0 << r, shl_funnel(t.d0, t.d1, r), shl_funnel(t.d1, t.d2, r)};
}

// The normalised modulus of q for top bit T-1 (q at or above 2^(T-1) is kept as is),
// its ft, and the factor that turns ft into 0.99999970 / float(q).
struct normalised_modulus {
  int96 modulus;
  float ft;
  float ft_q;
};
ZORFEL_HD_INLINE normalised_modulus normalise_modulus(int96 q, int top_bits) {
  int z = top_bits - bit_length96(q);
  z = z < 0 ? 0 : z;
  normalised_modulus n;
  n.modulus = shl_var96(q, z);
  const uint64_t mid = (uint64_t{n.modulus.d2} << 32) | n.modulus.d1;
  n.ft = quotient_factor(mid);
  n.ft_q = fmul_rn(n.ft, pow2f(z - 32));
  return n;
}

// The normalised modulus over a backend: the lane backend shifts and selects per lane.
template <class A>
struct normalised_of {
  typename A::num96 modulus;
  typename A::flt ft;
  typename A::flt ft_q;
};
template <class A>
ZORFEL_HD_INLINE normalised_of<A> normalise(typename A::num96 q, int top_bits) {
  normalised_of<A> r;
  if constexpr (backend_lanes<A>::value > 1) {
    A::normalise(q, top_bits, &r.modulus, &r.ft, &r.ft_q);
  } else {
    const normalised_modulus n = normalise_modulus(A::words96(q), top_bits);
    r = {A::make96(n.modulus), n.ft, n.ft_q};
  }
  return r;
}

// 2^exponent mod q for q < 2^T, T <= 76 (zorfel_71 with T = 71, zorfel_75 with T = 75).
template <class A, int T>
ZORFEL_HD_INLINE typename A::num96 generic_s64_mod(typename A::num96 q, unsigned int exponent, int low_bits,
                                                   int192 start_power) {
  static_assert(T > 65 && T <= 76, "the s = 64 loop needs 2^64 < Q < 2^76");
  using num96 = typename A::num96;
  using num192 = typename A::num192;
  const normalised_of<A> n = normalise<A>(q, T);
  const num96 m = n.modulus;
  const num96 u = barrett_constant<A>(m, n.ft, A::make96(int96{0u, 0u, 1u}));
  num192 b = A::make192(start_power);
  num96 a = barrett_step<A>(b, A::shr64(b), m, u);
  ZORFEL_KEEP_LOOP
  for (int i = low_bits - 1; i >= 0; i--) {
    const unsigned int bit = (exponent >> i) & 1u;
    b = A::sqr160(a);
    a = barrett_step<A>(b, A::shr64(b), m, u);
    a = A::dbl_if(a, bit);
  }
  return reduce96<A>(a, q, n.ft_q);
}
template <class A, int T>
ZORFEL_HD_INLINE int96 generic_s64_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return A::words96(generic_s64_mod<A, T>(A::make96(q), exponent, low_bits, start_power));
}

// The tail of one zorfel_95 step: the 128-bit Barrett remainder r (below 10Q) brought
// below Q.
template <class A>
ZORFEL_HD_INLINE typename A::num96 below_modulus95(typename A::num128 r, typename A::num96 m,
                                                   const typename A::quotient_scale& ft_hi) {
  r = A::sub128(r, A::mul32_128(A::quotient(A::top64_128(r), ft_hi), m));
  return A::cond_sub128(r, m);
}

// 2^exponent mod q for q < 2^95; start_power is 2^h, h < 190.
template <class A>
ZORFEL_HD_INLINE typename A::num96 mul95_mod(typename A::num96 q, unsigned int exponent, int low_bits,
                                             int192 start_power) {
  using num96 = typename A::num96;
  using num128 = typename A::num128;
  using num192 = typename A::num192;
  const normalised_of<A> n = normalise<A>(q, 95);
  const num96 m = n.modulus;
  const num96 u = barrett_constant<A>(m, n.ft, A::make96(int96{0u, 0u, 1u << 30}));
  // For quotients from bits 64..127.
  const typename A::quotient_scale ft_hi = A::prepare_quotient(A::scale_float(n.ft, pow2f(32)));
  num192 b = A::make192(start_power);
  num128 r = A::sub128(A::low128(b), A::mul_lo128(A::qhat(A::shr(b, 30), u), m));
  num96 a = below_modulus95<A>(r, m, ft_hi);
  ZORFEL_KEEP_LOOP
  for (int i = low_bits - 1; i >= 0; i--) {
    const unsigned int bit = (exponent >> i) & 1u;
    b = A::sqr(a);
    r = A::sub128(A::low128(b), A::mul_lo128(A::qhat(A::shr(b, 30), u), m));
    r = A::dbl_if128(r, bit);
    a = below_modulus95<A>(r, m, ft_hi);
  }
  return reduce96<A>(a, q, n.ft_q);
}
template <class A = arith96>
ZORFEL_HD_INLINE int96 mul95_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return A::words96(mul95_mod<A>(A::make96(q), exponent, low_bits, start_power));
}

template <class A = arith96>
ZORFEL_HD_INLINE int96 mul71_residue(int96 q, unsigned int exponent, int low_bits, int144 start_power) {
  return generic_s64_residue<A, 71>(q, exponent, low_bits, int192_of_int144(start_power));
}
template <class A = arith96>
ZORFEL_HD_INLINE int96 mul75_residue(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  return generic_s64_residue<A, 75>(q, exponent, low_bits, start_power);
}

// True when q divides 2^exponent - 1 (q = 1 never does: its residue is 0).
ZORFEL_HD_INLINE bool mul71_is_factor(int96 q, unsigned int exponent, int low_bits, int144 start_power) {
  int96 r = mul71_residue(q, exponent, low_bits, start_power);
  return ((r.d0 ^ 1u) | r.d1 | r.d2) == 0u;
}
ZORFEL_HD_INLINE bool mul75_is_factor(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  int96 r = mul75_residue(q, exponent, low_bits, start_power);
  return ((r.d0 ^ 1u) | r.d1 | r.d2) == 0u;
}
ZORFEL_HD_INLINE bool mul95_is_factor(int96 q, unsigned int exponent, int low_bits, int192 start_power) {
  int96 r = mul95_residue(q, exponent, low_bits, start_power);
  return ((r.d0 ^ 1u) | r.d1 | r.d2) == 0u;
}

#endif  // ZORFEL_KERNELS_GENERIC_RESIDUE_H_
