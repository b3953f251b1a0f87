// The kernel arithmetic for W CUDA threads at once (host build): the values of
// arith96_chain, word for word, held as structure of arrays. Every 32-bit word sits
// zero-extended in a 64-bit lane, so one 32x32->64 vector multiply stands for the
// GPU's mul.lo/mul.hi pair and column sums of 32-bit pieces take the carries. Floats
// live in double lanes holding float values exactly: products of two floats are exact
// in double and then rounded once to float, and a quotient of two doubles rounded to
// float is the correctly rounded float quotient (53 >= 2 * 24 + 2 bits), so every
// float step gives the GPU's float.
//
// Per-target code (Highway's foreach_target convention): include this from a file
// compiled once per target, inside no namespace; the backend is
// zorfel_lanes::HWY_NAMESPACE::arith96_lanes<W>. A value of W lanes is K vectors of
// the target's width (capped at W), so W is the same on every target.

#if defined(ZORFEL_KERNELS_ARITH96_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORFEL_KERNELS_ARITH96_LANES_INL_H_
#undef ZORFEL_KERNELS_ARITH96_LANES_INL_H_
#else
#define ZORFEL_KERNELS_ARITH96_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "core/wideint.h"
#include "kernels/float_quotient.h"

HWY_BEFORE_NAMESPACE();
namespace zorfel_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The operations on one vector of lanes; arith96_lanes applies them to each of its K.
template <class D>
struct lane_words {
  using V = hn::Vec<D>;
  using DF = hn::RebindToFloat<D>;
  using VF = hn::Vec<DF>;
  struct v96 {
    V d0, d1, d2;
  };
  struct v128 {
    V d0, d1, d2, d3;
  };
  struct v192 {
    V d0, d1, d2, d3, d4, d5;
  };

  static HWY_INLINE V lo(V x) { return hn::And(x, hn::Set(D(), 0xFFFFFFFFull)); }
  static HWY_INLINE V hi(V x) { return hn::ShiftRight<32>(x); }
  // Full 64-bit product of the low 32 bits of a and b.
  // (The scalar target has no 32-bit halves of a lane, but 64-bit products.)
  static HWY_INLINE V mul(V a, V b) {
    if constexpr (HWY_TARGET == HWY_SCALAR) {
      return hn::Mul(lo(a), lo(b));
    } else {
      const hn::Repartition<uint32_t, D> d32;
      return hn::MulEven(hn::BitCast(d32, a), hn::BitCast(d32, b));
    }
  }
  // All ones where the 64-bit lane has its top bit set (a borrow), else zero.
  static HWY_INLINE V borrow_mask(V x) { return hn::Sub(hn::Zero(D()), hn::ShiftRight<63>(x)); }
  // 32-bit funnel shifts of words inside one lane: lo32((hi:lo) >> r), lo32(((hi:lo) << n) >> 32).
  static HWY_INLINE V shr_funnel(V lo_word, V hi_word, int r) {
    return lo(hn::ShiftRightSame(hn::Or(hn::ShiftLeft<32>(hi_word), lo_word), r));
  }

  static HWY_INLINE v96 add(v96 a, v96 b) {
    const V s0 = hn::Add(a.d0, b.d0);
    const V s1 = hn::Add(hn::Add(a.d1, b.d1), hi(s0));
    const V s2 = hn::Add(hn::Add(a.d2, b.d2), hi(s1));
    return {lo(s0), lo(s1), lo(s2)};
  }
  static HWY_INLINE v96 sub(v96 a, v96 b) {
    const V t0 = hn::Sub(a.d0, b.d0);
    const V t1 = hn::Sub(hn::Sub(a.d1, b.d1), hn::ShiftRight<63>(t0));
    const V t2 = hn::Sub(hn::Sub(a.d2, b.d2), hn::ShiftRight<63>(t1));
    return {lo(t0), lo(t1), lo(t2)};
  }
  // a - m and the borrow of the whole subtraction (all ones when a < m).
  static HWY_INLINE v96 sub_borrow(v96 a, v96 m, V* keep) {
    const V t0 = hn::Sub(a.d0, m.d0);
    const V t1 = hn::Sub(hn::Sub(a.d1, m.d1), hn::ShiftRight<63>(t0));
    const V t2 = hn::Sub(hn::Sub(a.d2, m.d2), hn::ShiftRight<63>(t1));
    *keep = borrow_mask(t2);
    return {lo(t0), lo(t1), lo(t2)};
  }
  static HWY_INLINE v96 cond_sub(v96 a, v96 m) {
    V keep;
    const v96 t = sub_borrow(a, m, &keep);
    return {hn::IfVecThenElse(keep, a.d0, t.d0), hn::IfVecThenElse(keep, a.d1, t.d1),
            hn::IfVecThenElse(keep, a.d2, t.d2)};
  }
  static HWY_INLINE V ge(v96 a, v96 b) {
    V keep;
    sub_borrow(a, b, &keep);
    return hn::AndNot(keep, hn::Set(D(), 1));
  }
  // a << n for 0 <= n < 32, modulo 2^(32 * words): word i is lo(a_i << n) | hi(a_(i-1) << n).
  static HWY_INLINE v96 shl_small(v96 a, int n) {
    const V x0 = hn::ShiftLeftSame(a.d0, n), x1 = hn::ShiftLeftSame(a.d1, n), x2 = hn::ShiftLeftSame(a.d2, n);
    return {lo(x0), hn::Or(lo(x1), hi(x0)), hn::Or(lo(x2), hi(x1))};
  }
  template <int N>
  static HWY_INLINE v96 shl(v96 a) {
    const V z = hn::Zero(D());
    if constexpr (N >= 64) {
      return {z, z, lo(hn::ShiftLeft<N - 64>(a.d0))};
    } else if constexpr (N >= 32) {
      const V x0 = hn::ShiftLeft<N - 32>(a.d0), x1 = hn::ShiftLeft<N - 32>(a.d1);
      return {z, lo(x0), hn::Or(lo(x1), hi(x0))};
    } else {
      const V x0 = hn::ShiftLeft<N>(a.d0), x1 = hn::ShiftLeft<N>(a.d1), x2 = hn::ShiftLeft<N>(a.d2);
      return {lo(x0), hn::Or(lo(x1), hi(x0)), hn::Or(lo(x2), hi(x1))};
    }
  }
  static HWY_INLINE v96 mul32(V x, v96 b) {
    const V p0 = mul(x, b.d0), p1 = mul(x, b.d1), p2 = mul(x, b.d2);
    const V s1 = hn::Add(hi(p0), lo(p1));
    return {lo(p0), lo(s1), lo(hn::Add(hn::Add(hi(s1), hi(p1)), p2))};
  }
  static HWY_INLINE v96 mul_lo(v96 a, v96 b) {
    const V p00 = mul(a.d0, b.d0), p01 = mul(a.d0, b.d1), p10 = mul(a.d1, b.d0);
    const V s1 = hn::Add(hn::Add(hi(p00), lo(p01)), lo(p10));
    const V top = hn::Add(hn::Add(mul(a.d0, b.d2), mul(a.d1, b.d1)), mul(a.d2, b.d0));
    return {lo(p00), lo(s1), lo(hn::Add(hn::Add(hi(s1), hi(p01)), hn::Add(hi(p10), top)))};
  }
  // floor(T / 2^96), T the sum of B_i * u_j * 2^(32(i+j)) over i + j >= 2.
  static HWY_INLINE v96 qhat(v96 B, v96 u) {
    const V p20 = mul(B.d2, u.d0), p11 = mul(B.d1, u.d1), p02 = mul(B.d0, u.d2);
    const V p21 = mul(B.d2, u.d1), p12 = mul(B.d1, u.d2), p22 = mul(B.d2, u.d2);
    const V c2 = hn::Add(hn::Add(lo(p20), lo(p11)), lo(p02));
    const V c3 = hn::Add(hn::Add(hn::Add(hi(p20), hi(p11)), hn::Add(hi(p02), lo(p21))), hn::Add(lo(p12), hi(c2)));
    const V c4 = hn::Add(hn::Add(hi(p21), hi(p12)), hn::Add(lo(p22), hi(c3)));
    const V c5 = hn::Add(hi(p22), hi(c4));
    return {lo(c3), lo(c4), lo(c5)};
  }
  // a^2 by columns; words 0..4 always, word 5 when full.
  template <bool Full>
  static HWY_INLINE v192 square(v96 a) {
    const V p00 = mul(a.d0, a.d0), p11 = mul(a.d1, a.d1), p22 = mul(a.d2, a.d2);
    const V p01 = mul(a.d0, a.d1), p02 = mul(a.d0, a.d2), p12 = mul(a.d1, a.d2);
    const V c1 = hn::Add(hi(p00), hn::ShiftLeft<1>(lo(p01)));
    const V c2 = hn::Add(hn::Add(hn::ShiftLeft<1>(hn::Add(hi(p01), lo(p02))), lo(p11)), hi(c1));
    const V c3 = hn::Add(hn::Add(hn::ShiftLeft<1>(hn::Add(hi(p02), lo(p12))), hi(p11)), hi(c2));
    const V c4 = hn::Add(hn::Add(hn::ShiftLeft<1>(hi(p12)), lo(p22)), hi(c3));
    const V c5 = Full ? lo(hn::Add(hi(p22), hi(c4))) : hn::Zero(D());
    return {lo(p00), lo(c1), lo(c2), lo(c3), lo(c4), c5};
  }
  static HWY_INLINE v192 shl_small192(v192 b, int n) {
    const V x0 = hn::ShiftLeftSame(b.d0, n), x1 = hn::ShiftLeftSame(b.d1, n), x2 = hn::ShiftLeftSame(b.d2, n);
    const V x3 = hn::ShiftLeftSame(b.d3, n), x4 = hn::ShiftLeftSame(b.d4, n), x5 = hn::ShiftLeftSame(b.d5, n);
    return {lo(x0),
            hn::Or(lo(x1), hi(x0)),
            hn::Or(lo(x2), hi(x1)),
            hn::Or(lo(x3), hi(x2)),
            hn::Or(lo(x4), hi(x3)),
            hn::Or(lo(x5), hi(x4))};
  }
  static HWY_INLINE v96 shr(v192 b, int r) {
    return {shr_funnel(b.d2, b.d3, r), shr_funnel(b.d3, b.d4, r), shr_funnel(b.d4, b.d5, r)};
  }
  static HWY_INLINE v128 mul_lo128(v96 a, v96 b) {
    const V p00 = mul(a.d0, b.d0), p01 = mul(a.d0, b.d1), p10 = mul(a.d1, b.d0);
    const V p02 = mul(a.d0, b.d2), p11 = mul(a.d1, b.d1), p20 = mul(a.d2, b.d0);
    const V c1 = hn::Add(hn::Add(hi(p00), lo(p01)), lo(p10));
    const V c2 = hn::Add(hn::Add(hn::Add(hi(p01), hi(p10)), hn::Add(lo(p02), lo(p11))), hn::Add(lo(p20), hi(c1)));
    const V top = hn::Add(mul(a.d1, b.d2), mul(a.d2, b.d1));
    const V c3 = hn::Add(hn::Add(hn::Add(hi(p02), hi(p11)), hn::Add(hi(p20), top)), hi(c2));
    return {lo(p00), lo(c1), lo(c2), lo(c3)};
  }
  static HWY_INLINE v128 mul32_128(V x, v96 b) {
    const V p0 = mul(x, b.d0), p1 = mul(x, b.d1), p2 = mul(x, b.d2);
    const V c1 = hn::Add(hi(p0), lo(p1));
    const V c2 = hn::Add(hn::Add(hi(p1), lo(p2)), hi(c1));
    return {lo(p0), lo(c1), lo(c2), lo(hn::Add(hi(p2), hi(c2)))};
  }
  static HWY_INLINE v128 sub128(v128 a, v128 b) {
    const V t0 = hn::Sub(a.d0, b.d0);
    const V t1 = hn::Sub(hn::Sub(a.d1, b.d1), hn::ShiftRight<63>(t0));
    const V t2 = hn::Sub(hn::Sub(a.d2, b.d2), hn::ShiftRight<63>(t1));
    const V t3 = hn::Sub(hn::Sub(a.d3, b.d3), hn::ShiftRight<63>(t2));
    return {lo(t0), lo(t1), lo(t2), lo(t3)};
  }
  static HWY_INLINE v128 shl_small128(v128 a, int n) {
    const V x0 = hn::ShiftLeftSame(a.d0, n), x1 = hn::ShiftLeftSame(a.d1, n), x2 = hn::ShiftLeftSame(a.d2, n);
    const V x3 = hn::ShiftLeftSame(a.d3, n);
    return {lo(x0), hn::Or(lo(x1), hi(x0)), hn::Or(lo(x2), hi(x1)), hn::Or(lo(x3), hi(x2))};
  }
  static HWY_INLINE v96 cond_sub128(v128 r, v96 m) {
    const V t0 = hn::Sub(r.d0, m.d0);
    const V t1 = hn::Sub(hn::Sub(r.d1, m.d1), hn::ShiftRight<63>(t0));
    const V t2 = hn::Sub(hn::Sub(r.d2, m.d2), hn::ShiftRight<63>(t1));
    const V keep = borrow_mask(hn::Sub(r.d3, hn::ShiftRight<63>(t2)));
    return {hn::IfVecThenElse(keep, r.d0, lo(t0)), hn::IfVecThenElse(keep, r.d1, lo(t1)),
            hn::IfVecThenElse(keep, r.d2, lo(t2))};
  }

  // Per-lane shifts for the normalised modulus. The bit length of a 32-bit word (0 for
  // 0) is the exponent of its exact double.
  static HWY_INLINE V bit_length32(V x) {
    const VF d = hn::Sub(hn::BitCast(DF(), hn::Or(x, hn::Set(D(), 0x4330000000000000ull))),
                         hn::Set(DF(), 4503599627370496.0));
    const V e = hn::Sub(hn::ShiftRight<52>(hn::BitCast(D(), d)), hn::Set(D(), 1022));
    return hn::IfThenZeroElse(hn::Eq(x, hn::Zero(D())), e);
  }
  static HWY_INLINE V bit_length96(v96 q) {
    const V z = hn::Zero(D());
    const V low = hn::IfThenElse(hn::Ne(q.d1, z), hn::Add(bit_length32(q.d1), hn::Set(D(), 32)), bit_length32(q.d0));
    return hn::IfThenElse(hn::Ne(q.d2, z), hn::Add(bit_length32(q.d2), hn::Set(D(), 64)), low);
  }
  // q << z modulo 2^96 for 0 <= z <= 95 in each lane: whole words first, then the rest.
  static HWY_INLINE v96 shl_var(v96 q, V z) {
    const V zero = hn::Zero(D());
    const auto words2 = hn::Gt(z, hn::Set(D(), 63)), words1 = hn::Gt(z, hn::Set(D(), 31));
    const V t0 = hn::IfThenZeroElse(words1, q.d0);
    const V t1 = hn::IfThenElse(words2, zero, hn::IfThenElse(words1, q.d0, q.d1));
    const V t2 = hn::IfThenElse(words2, q.d0, hn::IfThenElse(words1, q.d1, q.d2));
    const V r = hn::And(z, hn::Set(D(), 31));
    return {lo(hn::Shl(t0, r)), hi(hn::Shl(hn::Or(hn::ShiftLeft<32>(t1), t0), r)),
            hi(hn::Shl(hn::Or(hn::ShiftLeft<32>(t2), t1), r))};
  }
  // The double with the biased exponent given in each lane (a power of two).
  static HWY_INLINE VF pow2_lanes(V biased) { return hn::BitCast(DF(), hn::ShiftLeft<52>(biased)); }

  // Floats. A u64 with at most 53 significant bits converts exactly as hi * 2^32 + lo;
  // above 2^53 the bits below bit 11 are folded into a sticky bit 11 (round to
  // nearest) or dropped (round toward zero), which leaves the float rounding unchanged.
  static HWY_INLINE VF exact_double(V x) {
    const V magic = hn::Set(D(), 0x4330000000000000ull);  // 2^52
    const VF two52 = hn::Set(DF(), 4503599627370496.0);
    const VF h = hn::Sub(hn::BitCast(DF(), hn::Or(hi(x), magic)), two52);
    const VF l = hn::Sub(hn::BitCast(DF(), hn::Or(lo(x), magic)), two52);
    return hn::Add(hn::Mul(h, hn::Set(DF(), 4294967296.0)), l);
  }
  static HWY_INLINE hn::Mask<D> above_53_bits(V x) { return hn::Ne(hn::ShiftRight<53>(x), hn::Zero(D())); }
  // Round a double to float precision, to nearest even (normal floats; zero stays zero).
  static HWY_INLINE VF round_to_float(VF x) {
    const V b = hn::BitCast(D(), x);
    const V odd = hn::And(hn::ShiftRight<29>(b), hn::Set(D(), 1));
    const V r = hn::Add(hn::Add(b, hn::Set(D(), 0x0FFFFFFFull)), odd);
    return hn::BitCast(DF(), hn::AndNot(hn::Set(D(), 0x1FFFFFFFull), r));
  }
  static HWY_INLINE VF truncate_to_float(VF x) {
    return hn::BitCast(DF(), hn::AndNot(hn::Set(D(), 0x1FFFFFFFull), hn::BitCast(D(), x)));
  }
  static HWY_INLINE VF u64_to_float_rn(V x) {
    const V sticky = hn::And(hn::Add(hn::And(x, hn::Set(D(), 0x7FF)), hn::Set(D(), 0x7FF)), hn::Set(D(), 0x800));
    const V folded = hn::Or(hn::AndNot(hn::Set(D(), 0x7FF), x), sticky);
    return round_to_float(exact_double(hn::IfThenElse(above_53_bits(x), folded, x)));
  }
  static HWY_INLINE VF u64_to_float_rz(V x) {
    const V cut = hn::AndNot(hn::Set(D(), 0x7FF), x);
    return truncate_to_float(exact_double(hn::IfThenElse(above_53_bits(x), cut, x)));
  }
  static HWY_INLINE VF fmul_rn(VF a, VF b) { return round_to_float(hn::Mul(a, b)); }
  static HWY_INLINE VF fdiv_rn(VF a, VF b) { return round_to_float(hn::Div(a, b)); }
  // Toward zero with the GPU's saturation: 0 below 1 and for NaN, all ones from 2^32.
  static HWY_INLINE V float_to_u32_rz(VF x) {
    const VF two52 = hn::Set(DF(), 4503599627370496.0);
    const V n = hn::Sub(hn::BitCast(D(), hn::Add(hn::Floor(x), two52)), hn::BitCast(D(), two52));
    const V saturated = hn::IfThenElse(hn::RebindMask(D(), hn::Ge(x, hn::Set(DF(), 4294967296.0))),
                                       hn::Set(D(), 0xFFFFFFFFull), n);
    return hn::IfThenElseZero(hn::RebindMask(D(), hn::Ge(x, hn::Set(DF(), 1.0))), saturated);
  }
  // The float's bit pattern (x a float value held in a double; zero and normal floats).
  static HWY_INLINE V float_bits(VF x) {
    const V b = hn::BitCast(D(), x);
    const V sign = hn::ShiftLeft<31>(hn::ShiftRight<63>(b));
    const V magnitude = lo(hn::Sub(hn::ShiftRight<29>(hn::AndNot(hn::Set(D(), 0x8000000000000000ull), b)),
                                   hn::Set(D(), uint64_t{896} << 23)));
    return hn::Or(sign, hn::IfThenZeroElse(hn::Eq(hn::ShiftLeft<1>(b), hn::Zero(D())), magnitude));
  }
};

template <size_t W>
struct arith96_lanes {
  using D = hn::CappedTag<uint64_t, W>;
  using DF = hn::RebindToFloat<D>;
  using ops = lane_words<D>;
  using V = hn::Vec<D>;
  using VF = hn::Vec<DF>;
  static constexpr size_t L = hn::MaxLanes(D());  // lanes per vector
  static constexpr size_t K = W / L;              // vectors per value
  static_assert(K * L == W, "W must be a multiple of the vector's lanes");
  static constexpr size_t lanes = W;

  // A 32-bit word, a 64-bit word and a float of every lane.
  struct word {
    V p[K];
  };
  struct wide {
    V p[K];
  };
  struct flt {
    VF p[K];
  };
  struct num96 {
    typename ops::v96 p[K];
  };
  struct num128 {
    typename ops::v128 p[K];
  };
  struct num192 {
    typename ops::v192 p[K];
  };

  // Loading and storing lanes (lane i from/to element i of an array of W values).
  static HWY_INLINE word load32(const uint64_t* x) {
    word r;
    for (size_t k = 0; k < K; k++) r.p[k] = hn::LoadU(D(), x + k * L);
    return r;
  }
  static HWY_INLINE void store(const word& w, uint64_t* x) {
    for (size_t k = 0; k < K; k++) hn::StoreU(w.p[k], D(), x + k * L);
  }
  static HWY_INLINE num96 load96(const int96* q) {
    HWY_ALIGN uint64_t w[3][W];
    for (size_t i = 0; i < W; i++) w[0][i] = q[i].d0, w[1][i] = q[i].d1, w[2][i] = q[i].d2;
    num96 r;
    for (size_t k = 0; k < K; k++)
      r.p[k] = {hn::Load(D(), w[0] + k * L), hn::Load(D(), w[1] + k * L), hn::Load(D(), w[2] + k * L)};
    return r;
  }
  static HWY_INLINE void store96(const num96& a, int96* q) {
    HWY_ALIGN uint64_t w[3][W];
    for (size_t k = 0; k < K; k++) {
      hn::Store(a.p[k].d0, D(), w[0] + k * L);
      hn::Store(a.p[k].d1, D(), w[1] + k * L);
      hn::Store(a.p[k].d2, D(), w[2] + k * L);
    }
    for (size_t i = 0; i < W; i++)
      q[i] = {static_cast<unsigned int>(w[0][i]), static_cast<unsigned int>(w[1][i]),
              static_cast<unsigned int>(w[2][i])};
  }
  static HWY_INLINE num192 load192(const int192* b) {
    HWY_ALIGN uint64_t w[6][W];
    for (size_t i = 0; i < W; i++) {
      w[0][i] = b[i].d0, w[1][i] = b[i].d1, w[2][i] = b[i].d2;
      w[3][i] = b[i].d3, w[4][i] = b[i].d4, w[5][i] = b[i].d5;
    }
    num192 r;
    for (size_t k = 0; k < K; k++)
      r.p[k] = {hn::Load(D(), w[0] + k * L), hn::Load(D(), w[1] + k * L), hn::Load(D(), w[2] + k * L),
                hn::Load(D(), w[3] + k * L), hn::Load(D(), w[4] + k * L), hn::Load(D(), w[5] + k * L)};
    return r;
  }
  static HWY_INLINE void store192(const num192& b, int192* out) {
    HWY_ALIGN uint64_t w[6][W];
    for (size_t k = 0; k < K; k++) {
      hn::Store(b.p[k].d0, D(), w[0] + k * L), hn::Store(b.p[k].d1, D(), w[1] + k * L);
      hn::Store(b.p[k].d2, D(), w[2] + k * L), hn::Store(b.p[k].d3, D(), w[3] + k * L);
      hn::Store(b.p[k].d4, D(), w[4] + k * L), hn::Store(b.p[k].d5, D(), w[5] + k * L);
    }
    for (size_t i = 0; i < W; i++)
      out[i] = {static_cast<unsigned int>(w[0][i]), static_cast<unsigned int>(w[1][i]),
                static_cast<unsigned int>(w[2][i]), static_cast<unsigned int>(w[3][i]),
                static_cast<unsigned int>(w[4][i]), static_cast<unsigned int>(w[5][i])};
  }
  static HWY_INLINE num128 load128(const int96* low, const unsigned int* top) {
    num96 a = load96(low);
    HWY_ALIGN uint64_t t[W];
    for (size_t i = 0; i < W; i++) t[i] = top[i];
    num128 r;
    for (size_t k = 0; k < K; k++) r.p[k] = {a.p[k].d0, a.p[k].d1, a.p[k].d2, hn::Load(D(), t + k * L)};
    return r;
  }
  static HWY_INLINE void store128(const num128& a, int96* low, unsigned int* top) {
    num96 l;
    HWY_ALIGN uint64_t t[W];
    for (size_t k = 0; k < K; k++) l.p[k] = {a.p[k].d0, a.p[k].d1, a.p[k].d2}, hn::Store(a.p[k].d3, D(), t + k * L);
    store96(l, low);
    for (size_t i = 0; i < W; i++) top[i] = static_cast<unsigned int>(t[i]);
  }
  static HWY_INLINE void store_wide(const wide& w, uint64_t* x) {
    for (size_t k = 0; k < K; k++) hn::StoreU(w.p[k], D(), x + k * L);
  }
  static HWY_INLINE wide load_wide(const uint64_t* x) {
    wide r;
    for (size_t k = 0; k < K; k++) r.p[k] = hn::LoadU(D(), x + k * L);
    return r;
  }
  static HWY_INLINE flt load_float(const float* f) {
    HWY_ALIGN double x[W];
    for (size_t i = 0; i < W; i++) x[i] = f[i];
    flt r;
    for (size_t k = 0; k < K; k++) r.p[k] = hn::Load(DF(), x + k * L);
    return r;
  }
  static HWY_INLINE void store_float(const flt& f, double* x) {
    for (size_t k = 0; k < K; k++) hn::StoreU(f.p[k], DF(), x + k * L);
  }

  // The same value in every lane.
  static HWY_INLINE num96 make96(int96 w) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = {hn::Set(D(), w.d0), hn::Set(D(), w.d1), hn::Set(D(), w.d2)};
    return r;
  }
  static HWY_INLINE num192 make192(int192 w) {
    num192 r;
    for (size_t k = 0; k < K; k++)
      r.p[k] = {hn::Set(D(), w.d0), hn::Set(D(), w.d1), hn::Set(D(), w.d2),
                hn::Set(D(), w.d3), hn::Set(D(), w.d4), hn::Set(D(), w.d5)};
    return r;
  }
  static HWY_INLINE flt make_float(float f) {
    flt r;
    for (size_t k = 0; k < K; k++) r.p[k] = hn::Set(DF(), static_cast<double>(f));
    return r;
  }
  static HWY_INLINE num96 from32(const word& x) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = {x.p[k], hn::Zero(D()), hn::Zero(D())};
    return r;
  }
  static HWY_INLINE word top32(const num96& a) {
    word r;
    for (size_t k = 0; k < K; k++) r.p[k] = a.p[k].d2;
    return r;
  }
  static HWY_INLINE wide mid64(const num96& a) {
    wide r;
    for (size_t k = 0; k < K; k++) r.p[k] = hn::Or(hn::ShiftLeft<32>(a.p[k].d2), a.p[k].d1);
    return r;
  }
  static HWY_INLINE wide low64(const num96& a) {
    wide r;
    for (size_t k = 0; k < K; k++) r.p[k] = hn::Or(hn::ShiftLeft<32>(a.p[k].d1), a.p[k].d0);
    return r;
  }
  // 1 in the lanes holding 1, else 0.
  static HWY_INLINE word is_one(const num96& a) {
    word r;
    for (size_t k = 0; k < K; k++) {
      const V any = hn::Or(hn::Xor(a.p[k].d0, hn::Set(D(), 1)), hn::Or(a.p[k].d1, a.p[k].d2));
      r.p[k] = hn::IfThenElseZero(hn::Eq(any, hn::Zero(D())), hn::Set(D(), 1));
    }
    return r;
  }

  static HWY_INLINE num96 add(const num96& a, const num96& b) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::add(a.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE num96 sub(const num96& a, const num96& b) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::sub(a.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE num96 cond_sub(const num96& a, const num96& m) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::cond_sub(a.p[k], m.p[k]);
    return r;
  }
  static HWY_INLINE word ge(const num96& a, const num96& b) {
    word r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::ge(a.p[k], b.p[k]);
    return r;
  }
  // The exponent bit is the same in every lane.
  static HWY_INLINE num96 dbl_if(const num96& a, unsigned int bit) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::shl_small(a.p[k], static_cast<int>(bit));
    return r;
  }
  template <int N>
  static HWY_INLINE num96 shl(const num96& a) {
    static_assert(N > 0 && N < 96, "shift out of range");
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::template shl<N>(a.p[k]);
    return r;
  }
  static HWY_INLINE num96 mul32(const word& x, const num96& b) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::mul32(x.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE num96 mul_lo(const num96& a, const num96& b) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::mul_lo(a.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE num96 qhat(const num96& B, const num96& u) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::qhat(B.p[k], u.p[k]);
    return r;
  }
  static HWY_INLINE num192 sqr(const num96& a) {
    num192 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::template square<true>(a.p[k]);
    return r;
  }
  static HWY_INLINE num192 sqr160(const num96& a) {
    num192 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::template square<false>(a.p[k]);
    return r;
  }
  static HWY_INLINE num192 dbl_if192(const num192& b, unsigned int bit) {
    num192 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::shl_small192(b.p[k], static_cast<int>(bit));
    return r;
  }
  static HWY_INLINE num192 dbl_if160(const num192& b, unsigned int bit) {
    num192 r;
    for (size_t k = 0; k < K; k++) {
      r.p[k] = ops::shl_small192(b.p[k], static_cast<int>(bit));
      r.p[k].d5 = hn::Zero(D());
    }
    return r;
  }
  static HWY_INLINE num96 shr64(const num192& b) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = {b.p[k].d2, b.p[k].d3, b.p[k].d4};
    return r;
  }
  // The shift is the same in every lane, 0 <= r <= 31.
  static HWY_INLINE num96 shr(const num192& b, unsigned int r) {
    num96 out;
    for (size_t k = 0; k < K; k++) out.p[k] = ops::shr(b.p[k], static_cast<int>(r));
    return out;
  }
  static HWY_INLINE num96 low96(const num192& b) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = {b.p[k].d0, b.p[k].d1, b.p[k].d2};
    return r;
  }

  static HWY_INLINE num128 low128(const num192& b) {
    num128 r;
    for (size_t k = 0; k < K; k++) r.p[k] = {b.p[k].d0, b.p[k].d1, b.p[k].d2, b.p[k].d3};
    return r;
  }
  static HWY_INLINE num128 mul_lo128(const num96& a, const num96& b) {
    num128 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::mul_lo128(a.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE num128 mul32_128(const word& x, const num96& b) {
    num128 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::mul32_128(x.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE num128 sub128(const num128& a, const num128& b) {
    num128 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::sub128(a.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE num128 dbl_if128(const num128& a, unsigned int bit) {
    num128 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::shl_small128(a.p[k], static_cast<int>(bit));
    return r;
  }
  static HWY_INLINE wide top64_128(const num128& a) {
    wide r;
    for (size_t k = 0; k < K; k++) r.p[k] = hn::Or(hn::ShiftLeft<32>(a.p[k].d3), a.p[k].d2);
    return r;
  }
  static HWY_INLINE num96 cond_sub128(const num128& a, const num96& m) {
    num96 r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::cond_sub128(a.p[k], m.p[k]);
    return r;
  }

  // The candidates q = 2 * (k0 + offsets[i] * step) * exponent + 1 (modulo 2^96) of
  // lanes i < count; lanes from count on repeat the last.
  static HWY_INLINE num96 candidates(unsigned int exponent, uint64_t k0, const unsigned int* offsets,
                                     unsigned int count, unsigned int step) {
    const hn::Rebind<uint32_t, D> d32;
    HWY_ALIGN uint32_t part[W];
    if (count < W) {
      for (size_t i = 0; i < W; i++) part[i] = offsets[i < count ? i : count - 1];
      offsets = part;
    }
    const V p = hn::Set(D(), exponent), origin = hn::Set(D(), k0), st = hn::Set(D(), step);
    num96 q;
    for (size_t k = 0; k < K; k++) {
      const V kk = hn::Add(origin, ops::mul(hn::PromoteTo(D(), hn::LoadU(d32, offsets + k * L)), st));
      const V low = ops::mul(kk, p);
      const V high = hn::Add(ops::mul(ops::hi(kk), p), ops::hi(low));  // k * exponent = high * 2^32 + lo32(low)
      const V w0 = ops::lo(low), w1 = ops::lo(high), w2 = ops::hi(high);
      q.p[k] = {hn::Or(ops::lo(hn::ShiftLeft<1>(w0)), hn::Set(D(), 1)),
                hn::Or(ops::lo(hn::ShiftLeft<1>(w1)), hn::ShiftRight<31>(w0)),
                hn::Or(ops::lo(hn::ShiftLeft<1>(w2)), hn::ShiftRight<31>(w1))};
    }
    return q;
  }

  // normalise_modulus per lane: q << z with z = max(0, top_bits - bit length of q), its
  // ft, and ft * 2^(z - 32).
  static HWY_INLINE void normalise(const num96& q, int top_bits, num96* modulus, flt* ft, flt* ft_q) {
    const V top = hn::Set(D(), static_cast<uint64_t>(top_bits));
    for (size_t k = 0; k < K; k++) {
      const V length = ops::bit_length96(q.p[k]);
      const V z = hn::IfThenZeroElse(hn::Gt(length, top), hn::Sub(top, length));
      modulus->p[k] = ops::shl_var(q.p[k], z);
      const V mid = hn::Or(hn::ShiftLeft<32>(modulus->p[k].d2), modulus->p[k].d1);
      ft->p[k] = ops::fdiv_rn(hn::Set(DF(), static_cast<double>(bits_as_float(FT_DIVIDEND_BITS))),
                              ops::u64_to_float_rn(mid));
      ft_q->p[k] = ops::fmul_rn(ft->p[k], ops::pow2_lanes(hn::Add(z, hn::Set(D(), 1023 - 32))));
    }
  }

  // reduce96's chunk quotient floor(float(r) * 2^-P * ft_m), the float of r rounded
  // toward zero from its low or its middle 64 bits per lane.
  template <int P>
  static HWY_INLINE word chunk_quotient(const num96& r, const flt& ft_m) {
    const VF low_scale = hn::Set(DF(), static_cast<double>(pow2f(-P)));
    const VF mid_scale = hn::Set(DF(), static_cast<double>(pow2f(32 - P)));
    word qc;
    for (size_t k = 0; k < K; k++) {
      const V low = hn::Or(hn::ShiftLeft<32>(r.p[k].d1), r.p[k].d0);
      const V mid = hn::Or(hn::ShiftLeft<32>(r.p[k].d2), r.p[k].d1);
      const VF x = hn::IfThenElse(hn::RebindMask(DF(), hn::Eq(r.p[k].d2, hn::Zero(D()))),
                                  ops::fmul_rn(ops::u64_to_float_rz(low), low_scale),
                                  ops::fmul_rn(ops::u64_to_float_rz(mid), mid_scale));
      qc.p[k] = ops::float_to_u32_rz(ops::fmul_rn(x, ft_m.p[k]));
    }
    return qc;
  }

  // The float steps, as the device intrinsics compute them.
  static HWY_INLINE flt u64_to_float_rn(const wide& x) {
    flt r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::u64_to_float_rn(x.p[k]);
    return r;
  }
  static HWY_INLINE flt u64_to_float_rz(const wide& x) {
    flt r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::u64_to_float_rz(x.p[k]);
    return r;
  }
  static HWY_INLINE flt fmul_rn(const flt& a, const flt& b) {
    flt r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::fmul_rn(a.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE flt fdiv_rn(const flt& a, const flt& b) {
    flt r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::fdiv_rn(a.p[k], b.p[k]);
    return r;
  }
  static HWY_INLINE word float_to_u32_rz(const flt& x) {
    word r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::float_to_u32_rz(x.p[k]);
    return r;
  }
  static HWY_INLINE word float_bits(const flt& x) {
    word r;
    for (size_t k = 0; k < K; k++) r.p[k] = ops::float_bits(x.p[k]);
    return r;
  }
  // floor(float(x) * scale), both roundings to nearest.
  static HWY_INLINE word float_quotient(const wide& x, const flt& scale) {
    return float_to_u32_rz(fmul_rn(u64_to_float_rn(x), scale));
  }
  static HWY_INLINE flt scale_float(const flt& x, float s) { return fmul_rn(x, make_float(s)); }
  // 0.99999970 / float(top).
  static HWY_INLINE flt quotient_factor(const wide& top) {
    return fdiv_rn(make_float(0.99999970f), u64_to_float_rn(top));
  }

  // Quotient estimates as arith96_wide takes them: from the exact fixed-point product
  // x * significand / 2^(frac_bits + 24) when its fraction is clear of an integer by the
  // guard in every lane; one lane outside sends the whole vector down the float path.
  struct quotient_scale {
    flt scale;
    V significand[K];  // 24 bits; 0 when the shortcut is unused
    V frac_bits[K];
    V frac_shift[K];
  };
  static HWY_INLINE quotient_scale prepare_quotient(const flt& scale) {
    quotient_scale s;
    s.scale = scale;
    const word bits = float_bits(scale);
    for (size_t k = 0; k < K; k++) {
      const V e = hn::ShiftRight<23>(bits.p[k]);  // a set sign bit gives e > 255
      const auto unused = hn::Or(hn::Lt(e, hn::Set(D(), 63)), hn::Gt(e, hn::Set(D(), 110)));
      const V sig = hn::Or(hn::And(bits.p[k], hn::Set(D(), 0x7FFFFF)), hn::Set(D(), 0x800000));
      const V frac = hn::Sub(hn::Set(D(), 126), e);
      s.significand[k] = hn::IfThenZeroElse(unused, sig);
      s.frac_bits[k] = hn::IfThenElse(unused, hn::Set(D(), 63), frac);
      s.frac_shift[k] = hn::IfThenElse(unused, hn::Set(D(), 1), hn::Sub(hn::Set(D(), 64), frac));
    }
    return s;
  }
  static HWY_INLINE word quotient(const wide& x, const quotient_scale& s) {
    const uint64_t guard = uint64_t{1} << 49;  // 2^-15
    word n;
    bool all_clear = true;
    for (size_t k = 0; k < K; k++) {
      // floor(x * significand / 2^24): x * significand is below 2^88.
      const V h = hn::Add(hn::ShiftLeft<8>(ops::mul(ops::hi(x.p[k]), s.significand[k])),
                          hn::ShiftRight<24>(ops::mul(x.p[k], s.significand[k])));
      n.p[k] = h >> s.frac_bits[k];
      const V fraction = h << s.frac_shift[k];
      const auto clear = hn::And(hn::Lt(n.p[k], hn::Set(D(), 64)),
                                 hn::Not(hn::Gt(hn::Sub(fraction, hn::Set(D(), guard)),
                                                hn::Set(D(), ~uint64_t{0} - 2 * guard))));
      all_clear = all_clear && hn::AllTrue(D(), clear);
    }
    if (HWY_LIKELY(all_clear)) return n;
    return float_quotient(x, s.scale);
  }
};

}  // namespace HWY_NAMESPACE
}  // namespace zorfel_lanes
HWY_AFTER_NAMESPACE();

#endif  // ZORFEL_KERNELS_ARITH96_LANES_INL_H_
