// Building blocks shared by every candidate-test kernel, written once over an
// arithmetic backend A (arith96_chain or arith96_wide): the single-precision quotient
// factor ft, float quotient estimates, the Barrett constant by long division, one
// Barrett reduction step, and the exact reduction of a 96-bit value modulo any q.
//
// Error bounds used throughout (u = 2^-24): a float quotient estimate is never above
// the true quotient (0.99999970f = 1 - 5u outweighs the four roundings to nearest of
// at most u each: float of the modulus, the division, float of the dividend, the
// product; truncating either value's low bits only lowers the estimate) and falls
// short of it by less than 10u relative plus 1.
// Guarded so that a file compiled once per SIMD target (Highway's foreach_target)
// gets these templates anew inside each target's namespace; everywhere else the guard
// is an ordinary include guard.
#if defined(ZORFEL_KERNELS_BARRETT_CORE_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORFEL_KERNELS_BARRETT_CORE_H_
#undef ZORFEL_KERNELS_BARRETT_CORE_H_
#else
#define ZORFEL_KERNELS_BARRETT_CORE_H_
#endif

#include <cstdint>

#include "kernels/backend_lanes.h"
#include "kernels/float_quotient.h"
#include "kernels/kernel_intrinsics.h"
#include "core/device.h"

// The exponent loop stays a loop on the GPU (one iteration is what the kernel report
// counts); the host compiler decides for itself.
#ifndef ZORFEL_KEEP_LOOP
#if defined(__CUDACC__)
#define ZORFEL_KEEP_LOOP _Pragma("unroll 1")
#else
#define ZORFEL_KEEP_LOOP
#endif
#endif

// floor(2^(s+96) / m) for 2^s < m < 2^(s+32), s >= 64 (so the result fits 96 bits);
// ft = quotient_factor(m >> 32), power_s = 2^s. Long division in six chunks of 19, 19,
// 19, 19, 19 and 1 bits: each partial quotient is estimated with ft and its multiple
// of m subtracted, the remainder staying below 1.46 m; a final integer correction
// makes the quotient exact.
template <class A>
ZORFEL_HD_INLINE typename A::num96 barrett_constant(typename A::num96 m, typename A::flt ft,
                                                    typename A::num96 power_s) {
  typename A::num96 r = power_s, u = A::make96(int96{0u, 0u, 0u});
  const typename A::flt ft19 = A::scale_float(ft, pow2f(19));
  for (int step = 0; step < 5; step++) {
    const auto qc = A::float_quotient(A::mid64(r), ft19);
    r = A::sub(A::template shl<19>(r), A::mul32(qc, m));
    u = A::add(A::template shl<19>(u), A::from32(qc));
  }
  const auto qc = A::float_quotient(A::mid64(r), A::scale_float(ft, 2.0f));
  r = A::sub(A::template shl<1>(r), A::mul32(qc, m));
  u = A::add(A::template shl<1>(u), A::from32(qc));
  // Now r < 2m: one conditional step.
  return A::add(u, A::from32(A::ge(r, m)));
}

// One Barrett step: (b - qhat * m) mod 2^96 for qhat = qhat(B, u), B = floor(b / 2^s)
// as given. With u = floor(2^(s+96) / m), 2^s < m and b < 2^(s+96) the result is
// congruent to b and lies in [0, 5m).
template <class A>
ZORFEL_HD_INLINE typename A::num96 barrett_step(typename A::num192 b, typename A::num96 B, typename A::num96 m,
                                                typename A::num96 u) {
  return A::sub(A::low96(b), A::mul_lo(A::qhat(B, u), m));
}

// a - qq * m with qq = floor(f_a * ft), f_a the float of floor(a / 2^32), ft prepared
// by A::prepare_quotient: for a < 2^96 and m >= 2^64 the result is congruent to a and
// below m * (1 + 2^-32) + 10u * a.
template <class A>
ZORFEL_HD_INLINE typename A::num96 float_step(typename A::num96 a, typename A::num96 m,
                                              const typename A::quotient_scale& ft) {
  return A::sub(a, A::mul32(A::quotient(A::mid64(a), ft), m));
}

// floor(r / (m * 2^P)) estimated in single precision (never above it) from ft_m:
// the float of r rounded towards zero, times 2^-P (exact scaling). The lane backend
// picks between the two floats of r per lane.
template <class A, int P>
ZORFEL_HD_INLINE auto chunk_quotient(typename A::num96 r, typename A::flt ft_m) {
  if constexpr (backend_lanes<A>::value > 1) {
    return A::template chunk_quotient<P>(r, ft_m);
  } else {
    float x = A::top32(r) == 0u ? fmul_rn(u64_to_float_rz(A::low64(r)), pow2f(-P))
                                : fmul_rn(u64_to_float_rz(A::mid64(r)), pow2f(32 - P));
    return float_to_u32_rz(fmul_rn(x, ft_m));
  }
}

// One chunk of reduce96: r - (qc * m) * 2^P with qc = chunk_quotient.
template <class A, int P>
ZORFEL_HD_INLINE typename A::num96 reduce_chunk(typename A::num96 r, typename A::num96 m, typename A::flt ft_m) {
  typename A::num96 p = A::mul32(chunk_quotient<A, P>(r, ft_m), m);
  if constexpr (P > 0) p = A::template shl<P>(p);
  return A::sub(r, p);
}

// r mod m for any r < 2^96 and 1 <= m < 2^95; ft_m = 0.99999970 / float(m) (from
// quotient_factor, scaled by a power of two). Five chunks at bit positions 64, 44, 24,
// 4 and 0 bring r below 2m, a conditional subtraction finishes.
template <class A>
ZORFEL_HD_INLINE typename A::num96 reduce96(typename A::num96 r, typename A::num96 m, typename A::flt ft_m) {
  r = reduce_chunk<A, 64>(r, m, ft_m);
  r = reduce_chunk<A, 44>(r, m, ft_m);
  r = reduce_chunk<A, 24>(r, m, ft_m);
  r = reduce_chunk<A, 4>(r, m, ft_m);
  r = reduce_chunk<A, 0>(r, m, ft_m);
  return A::cond_sub(r, m);
}

// q = 2 * k * exponent + 1 as three 32-bit words (modulo 2^96).
ZORFEL_HD_INLINE int96 candidate_q(unsigned int exponent, uint64_t k) {
  uint64_t lo = (k & 0xFFFFFFFFu) * exponent;
  uint64_t hi = (k >> 32) * exponent + (lo >> 32);  // k * exponent = hi * 2^32 + lo32
  unsigned int w0 = static_cast<unsigned int>(lo), w1 = static_cast<unsigned int>(hi);
  unsigned int w2 = static_cast<unsigned int>(hi >> 32);
  return {(w0 << 1) | 1u, (w1 << 1) | (w0 >> 31), (w2 << 1) | (w1 >> 31)};
}

#endif  // ZORFEL_KERNELS_BARRETT_CORE_H_
