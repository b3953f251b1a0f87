// The lane backend against the carry-chain backend, operation by operation, with a
// different edge-biased input in every lane, and its float steps against the host
// runtime's device intrinsics, bit for bit. Runs once for every instruction-set target
// this CPU supports (the scalar fallback included).
#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes the file named here again for each further target, with
// HWY_NAMESPACE naming a different namespace in each pass. The name must therefore lead back to
// this very file. The helpers under ZORFEL_ARITH_LANES_TEST_ONCE do not depend on the target and
// would be defined twice without that guard, while the tests themselves must stay outside it to be
// compiled in each pass.
#define HWY_TARGET_INCLUDE "kernels/arith_lanes_test.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kernel_test_support.h"
#include "kernels/arith96_chain.h"
#include "kernels/arith96_lanes-inl.h"

#ifndef ZORFEL_ARITH_LANES_TEST_ONCE
#define ZORFEL_ARITH_LANES_TEST_ONCE
namespace lanes_test {

// Also the length of the per-lane arrays, so each load and store below moves exactly one whole
// array.
constexpr size_t kLanes = 8;
constexpr int kRounds = 20000;

inline bool same(int96 a, int96 b) { return a.d0 == b.d0 && a.d1 == b.d1 && a.d2 == b.d2; }
inline bool same(int192 a, int192 b) {
  return a.d0 == b.d0 && a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3 && a.d4 == b.d4 && a.d5 == b.d5;
}
// The lanes store a 128-bit value as its low 96 bits and a separate top word, the scalar side as
// four words; this compares the two forms.
inline bool same(words128 a, int96 low, unsigned int top) { return same({a.d0, a.d1, a.d2}, low) && a.d3 == top; }
// Comparing bits rather than floats tells -0.0 from 0.0 and lets a NaN equal itself; memcpy does
// it without breaking the aliasing rules.
inline unsigned int bits_of(float f) {
  unsigned int u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
inline float float_of(unsigned int u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
// A braced list is evaluated from left to right, so the words are drawn in a fixed order and a
// seed gives the same values with any compiler.
inline int192 random192(edge_random& r) { return {r.word(), r.word(), r.word(), r.word(), r.word(), r.word()}; }

// A 64-bit value biased towards the edges of float rounding: few significant bits,
// exact ties at 24 significant bits with and without a sticky bit below, the 2^53
// boundary of exact double conversion, and edge words.
inline uint64_t float_edge_u64(edge_random& r) {
  const int top = static_cast<int>(r.below(64));  // position of the leading bit
  switch (r.below(6)) {
    case 0: return (uint64_t{r.word()} << 32) | r.word();
    case 1: {  // a tie: 24 significant bits, then exactly one half
      // The tie needs at least one free bit below its half bit, that is top >= 25; with top = 24
      // the sticky position below would be drawn from an empty range. Smaller values fall back to
      // a word shifted right by 0 to 31.
      if (top < 25) return uint64_t{r.word()} >> (r.below(32));
      const uint64_t head = (uint64_t{1} << 23) | (r.rng() & 0x7FFFFF);
      // The 25-bit pattern moves up until its leading bit stands at top. With top = 25 and head =
      // 0x800000 it is 0x1000001 << 1 = 2^25 + 2, halfway between the neighbouring floats 2^25 and
      // 2^25 + 4.
      const uint64_t tie = (head << 1 | 1) << (top - 24);
      // The sticky bit lands somewhere in positions 0 to top - 25, below the half bit, so the
      // value is just above the tie and must round up to nearest. For top = 25 only bit 0 is left,
      // giving 2^25 + 3.
      return r.below(2) ? tie : tie | (uint64_t{1} << r.below(static_cast<uint64_t>(top - 24)));
    }
    // Covers 2^53 - 2048 to 2^53 + 2047, on both sides of the point where a double stops holding
    // every integer.
    case 2: return (uint64_t{1} << 53) + r.below(4096) - 2048;
    // A power of two or one or two below it. For top = 0 this gives 1, 0 or, by unsigned wrap,
    // 2^64 - 1, so callers must expect a zero.
    case 3: return (uint64_t{1} << top) - r.below(3);
    default: {
      // The shift leaves at most top + 1 random bits, and setting bit top then fixes the length.
      // Two of the six draws end here.
      const uint64_t v = r.rng() >> (63 - top);
      return v | (uint64_t{1} << top);
    }
  }
}
// A float biased towards the saturation and truncation edges of float-to-u32.
inline float float_edge(edge_random& r) {
  static const float edges[] = {0.0f,
                                -0.0f,
                                0.5f,
                                0.99999994f,
                                1.0f,
                                1.5f,
                                4294967040.0f,
                                4294967296.0f,
                                1e30f,
                                -1.0f,
                                -1e30f,
                                16777215.5f,
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
  // One draw in four is an edge. 4294967040 is 2^32 - 256, the largest float that still fits 32
  // bits, and 2^32 after it is the first that has to saturate.
  if (r.below(4) == 0) return edges[r.below(sizeof edges / sizeof edges[0])];
  // A positive normal float between 2^-40 and 2^40.
  return float_of(((87u + static_cast<unsigned int>(r.below(80))) << 23) | (r.word() & 0x7FFFFFu));
}

}  // namespace lanes_test
#endif

// Code from here to HWY_AFTER_NAMESPACE is compiled with the current target's instruction set
// enabled, so functions that use the lanes have to stay between the two.
HWY_BEFORE_NAMESPACE();
namespace lanes_test {
namespace HWY_NAMESPACE {

using C = arith96_chain;
using Lanes = zorfel_lanes::HWY_NAMESPACE::arith96_lanes<kLanes>;

// Per-lane inputs of one round.
struct round_inputs {
  int96 a[kLanes], b[kLanes];
  int192 w[kLanes], w160[kLanes];
  int96 a128_low[kLanes], b128_low[kLanes];
  unsigned int a128_top[kLanes], b128_top[kLanes];
  uint64_t x[kLanes];
  int96 r128_low[kLanes];  // r < 2m and r < 2^97: the inputs cond_sub128 is used with
  unsigned int r128_top[kLanes];
};

// Draws the lanes one after another from a single generator, so a result that ends up in the wrong
// lane shows as a difference. The order of the draws is part of the test data: changing it changes
// every later round.
round_inputs make_round(edge_random& r) {
  round_inputs in;
  for (size_t i = 0; i < kLanes; i++) {
    in.a[i] = int96_of(r.value96());
    in.b[i] = int96_of(r.value96());
    in.w[i] = random192(r);
    in.w160[i] = in.w[i];
    // A zero top word keeps the value below 2^160, the width that dbl_if160 is tested with.
    in.w160[i].d5 = 0u;
    const u128 a128 = r.value128(), b128 = r.value128();
    in.a128_low[i] = int96_of(a128), in.a128_top[i] = static_cast<unsigned int>(a128 >> 96);
    in.b128_low[i] = int96_of(b128), in.b128_top[i] = static_cast<unsigned int>(b128 >> 96);
    // Drawn as 32 bits but kept in a 64-bit slot for load32, so the scalar side can narrow it
    // again without loss.
    in.x[i] = r.word();
    const u128 m96 = u128_of(in.b[i]);
    // The mask brings the dividend below 2^97. The | 1 keeps the divisor from being zero: for b =
    // 0 it is 2 and r is 0 or 1. As b is below 2^96, doubling it cannot overflow 128 bits.
    const u128 r128 = (a128 & (pow2_u128(97) - 1)) % (2 * (m96 | 1));
    // With r below 2^97 the top word is 0 or 1.
    in.r128_low[i] = int96_of(r128), in.r128_top[i] = static_cast<unsigned int>(r128 >> 96);
  }
  return in;
}

words128 chain128(const int96& low, unsigned int top) { return {low.d0, low.d1, low.d2, top}; }

// Each round runs an operation once on whole vectors, stores the results and then repeats it lane
// by lane with the scalar backend. The failure limit is checked only between rounds, so the last
// round may still report several lanes beyond it.
void TestWordOperationsAgree() {
  edge_random r(11);
  int failures = 0;
  for (int round = 0; round < kRounds && failures < 10; round++) {
    const round_inputs in = make_round(r);
    // One doubling bit and one shift count serve all lanes of a round. The count runs from 0 to
    // 31; 0 matters because a carry-over shift by 32 - sh would then be a full word.
    const unsigned int bit = static_cast<unsigned int>(r.below(2)), sh = static_cast<unsigned int>(r.below(32));
    const auto A = Lanes::load96(in.a), B = Lanes::load96(in.b);
    const auto X = Lanes::load32(in.x);
    const auto Wb = Lanes::load192(in.w), W160 = Lanes::load192(in.w160);
    const auto A128 = Lanes::load128(in.a128_low, in.a128_top), B128 = Lanes::load128(in.b128_low, in.b128_top);
    const auto R128 = Lanes::load128(in.r128_low, in.r128_top);

    int96 add[kLanes], sub[kLanes], cond_sub[kLanes], dbl[kLanes], shl1[kLanes], shl19[kLanes], shl44[kLanes],
        shl64[kLanes], mul32[kLanes], mul_lo[kLanes], qhat[kLanes], shr64[kLanes], shr[kLanes], low96[kLanes],
        cond_sub128[kLanes], low128[kLanes], mul_lo128[kLanes], mul32_128[kLanes], sub128[kLanes], dbl128[kLanes];
    unsigned int low128_top[kLanes], mul_lo128_top[kLanes], mul32_128_top[kLanes], sub128_top[kLanes],
        dbl128_top[kLanes];
    int192 sqr[kLanes], sqr160[kLanes], dbl192[kLanes], dbl160[kLanes];
    // These are compared as numbers with the scalar results, so a lane has to hold the same value
    // for a condition and not merely something non-zero.
    uint64_t ge[kLanes], top32[kLanes], is_one[kLanes], mid64[kLanes], low64[kLanes], top64[kLanes];
    Lanes::store96(Lanes::add(A, B), add);
    Lanes::store96(Lanes::sub(A, B), sub);
    Lanes::store96(Lanes::cond_sub(A, B), cond_sub);
    Lanes::store(Lanes::ge(A, B), ge);
    Lanes::store96(Lanes::dbl_if(A, bit), dbl);
    // The four counts take different routes through the words: 1 and 19 stay within one word, 44
    // is a whole word plus 12 bits, and 64 is exactly two words.
    Lanes::store96(Lanes::shl<1>(A), shl1);
    Lanes::store96(Lanes::shl<19>(A), shl19);
    Lanes::store96(Lanes::shl<44>(A), shl44);
    Lanes::store96(Lanes::shl<64>(A), shl64);
    Lanes::store96(Lanes::mul32(X, A), mul32);
    Lanes::store96(Lanes::mul_lo(A, B), mul_lo);
    Lanes::store96(Lanes::qhat(A, B), qhat);
    Lanes::store192(Lanes::sqr(A), sqr);
    Lanes::store192(Lanes::sqr160(A), sqr160);
    Lanes::store192(Lanes::dbl_if192(Wb, bit), dbl192);
    Lanes::store192(Lanes::dbl_if160(W160, bit), dbl160);
    Lanes::store96(Lanes::shr64(Wb), shr64);
    Lanes::store96(Lanes::shr(Wb, sh), shr);
    Lanes::store96(Lanes::low96(Wb), low96);
    Lanes::store128(Lanes::low128(Wb), low128, low128_top);
    Lanes::store128(Lanes::mul_lo128(A, B), mul_lo128, mul_lo128_top);
    Lanes::store128(Lanes::mul32_128(X, A), mul32_128, mul32_128_top);
    Lanes::store128(Lanes::sub128(A128, B128), sub128, sub128_top);
    Lanes::store128(Lanes::dbl_if128(A128, bit), dbl128, dbl128_top);
    // Results of 64 bits go through store_wide, those of at most 32 bits through store; a new
    // check has to pick the one that fits its operation.
    Lanes::store_wide(Lanes::top64_128(A128), top64);
    Lanes::store96(Lanes::cond_sub128(R128, B), cond_sub128);
    Lanes::store(Lanes::top32(A), top32);
    Lanes::store(Lanes::is_one(A), is_one);
    Lanes::store_wide(Lanes::mid64(A), mid64);
    Lanes::store_wide(Lanes::low64(A), low64);

    for (size_t i = 0; i < kLanes; i++) {
      const int96 a = in.a[i], b = in.b[i];
      const unsigned int x = static_cast<unsigned int>(in.x[i]);
      const words128 a128 = chain128(in.a128_low[i], in.a128_top[i]), b128 = chain128(in.b128_low[i], in.b128_top[i]);
      const words128 s128 = C::sub128(a128, b128), d128 = C::dbl_if128(a128, bit), w128 = C::low128(in.w[i]);
      const words128 p128 = C::mul_lo128(a, b), x128 = C::mul32_128(x, a);
      // One condition covers all operations, so a failure names the lane and its inputs but not
      // the operation. The message also leaves out w and the 128-bit inputs; the fixed seed brings
      // them back on a rerun.
      const bool ok = same(C::add(a, b), add[i]) && same(C::sub(a, b), sub[i]) &&
                      same(C::cond_sub(a, b), cond_sub[i]) && C::ge(a, b) == ge[i] && same(C::dbl_if(a, bit), dbl[i]) &&
                      same(C::shl<1>(a), shl1[i]) && same(C::shl<19>(a), shl19[i]) && same(C::shl<44>(a), shl44[i]) &&
                      same(C::shl<64>(a), shl64[i]) && same(C::mul32(x, a), mul32[i]) &&
                      same(C::mul_lo(a, b), mul_lo[i]) && same(C::qhat(a, b), qhat[i]) && same(C::sqr(a), sqr[i]) &&
                      same(C::sqr160(a), sqr160[i]) && same(C::dbl_if192(in.w[i], bit), dbl192[i]) &&
                      same(C::dbl_if160(in.w160[i], bit), dbl160[i]) && same(C::shr64(in.w[i]), shr64[i]) &&
                      same(C::shr(in.w[i], sh), shr[i]) && same(C::low96(in.w[i]), low96[i]) &&
                      same(w128, low128[i], low128_top[i]) && same(p128, mul_lo128[i], mul_lo128_top[i]) &&
                      same(x128, mul32_128[i], mul32_128_top[i]) && same(s128, sub128[i], sub128_top[i]) &&
                      same(d128, dbl128[i], dbl128_top[i]) && C::top64_128(a128) == top64[i] &&
                      same(C::cond_sub128(chain128(in.r128_low[i], in.r128_top[i]), b), cond_sub128[i]) &&
                      C::top32(a) == top32[i] && uint64_t{C::is_one(a)} == is_one[i] && C::mid64(a) == mid64[i] &&
                      C::low64(a) == low64[i];
      if (!ok) {
        failures++;
        ADD_FAILURE() << hwy::TargetName(HWY_TARGET) << ": lane " << i << " differs for a=" << hex128(u128_of(a))
                      << " b=" << hex128(u128_of(b)) << " x=" << x << " bit=" << bit << " sh=" << sh;
      }
    }
  }
}

// The float steps and quotient estimates against the device intrinsics that the
// carry-chain and wide backends call.
void TestFloatStepsMatchIntrinsics() {
  edge_random r(12);
  int failures = 0;
  for (int round = 0; round < kRounds && failures < 10; round++) {
    uint64_t x[kLanes];
    float f[kLanes], g[kLanes];
    for (size_t i = 0; i < kLanes; i++)
      x[i] = lanes_test::float_edge_u64(r), f[i] = float_edge(r), g[i] = float_edge(r);
    const auto X = Lanes::load_wide(x);
    const auto F = Lanes::load_float(f), G = Lanes::load_float(g);
    // store_float writes doubles, hence the casts back to float before the bits are compared.
    double rn[kLanes], rz[kLanes], prod[kLanes], quot[kLanes], ft[kLanes];
    uint64_t to_u32[kLanes], bits[kLanes], fq[kLanes];
    Lanes::store_float(Lanes::u64_to_float_rn(X), rn);
    Lanes::store_float(Lanes::u64_to_float_rz(X), rz);
    Lanes::store_float(Lanes::fmul_rn(F, G), prod);
    Lanes::store_float(Lanes::fdiv_rn(F, G), quot);
    Lanes::store_float(Lanes::quotient_factor(X), ft);
    Lanes::store(Lanes::float_to_u32_rz(F), to_u32);
    Lanes::store(Lanes::float_bits(F), bits);
    Lanes::store(Lanes::float_quotient(X, Lanes::load_float(g)), fq);
    for (size_t i = 0; i < kLanes; i++) {
      const float want_prod = __fmul_rn(f[i], g[i]), want_quot = __fdiv_rn(f[i], g[i]);
      // Only finite, normal results are produced by the kernels; compare those.
      const bool check_prod = std::isnormal(want_prod) && std::isnormal(f[i]) && std::isnormal(g[i]);
      // Leaves out zero, subnormal, infinite and NaN operands or results, such as a division by
      // the edge value 0.0.
      const bool check_quot = std::isnormal(want_quot) && std::isnormal(f[i]) && std::isnormal(g[i]);
      // The conditions differ by step. quotient_factor is not compared for x = 0, which the
      // generator can return. float_bits is compared for normal values and zeros, and as -0.0f ==
      // 0.0f holds, the sign of a zero counts too. Conversion to u32 and float_quotient are
      // compared for every input, NaN and infinity included.
      const bool ok = bits_of(static_cast<float>(rn[i])) == bits_of(__ull2float_rn(x[i])) &&
                      bits_of(static_cast<float>(rz[i])) == bits_of(__ull2float_rz(x[i])) &&
                      (!check_prod || bits_of(static_cast<float>(prod[i])) == bits_of(want_prod)) &&
                      (!check_quot || bits_of(static_cast<float>(quot[i])) == bits_of(want_quot)) &&
                      (x[i] == 0 || bits_of(static_cast<float>(ft[i])) == bits_of(quotient_factor(x[i]))) &&
                      to_u32[i] == __float2uint_rz(f[i]) &&
                      (!(std::isnormal(f[i]) || f[i] == 0.0f) || bits[i] == bits_of(f[i])) &&
                      fq[i] == float_quotient(x[i], g[i]);
      if (!ok) {
        failures++;
        ADD_FAILURE() << hwy::TargetName(HWY_TARGET) << ": lane " << i << " differs for x=" << x[i] << " f=" << f[i]
                      << " g=" << g[i];
      }
    }
  }
}

// The quotient estimate as the kernels use it: scales from quotient_factor of moduli of
// every kernel size, dividends from below the modulus to 10 times it, and now and then
// a lane whose fraction falls into the guard (x = 0 always does), which sends its whole
// vector down the float path.
void TestQuotientMatchesFloatQuotient() {
  edge_random r(13);
  int failures = 0;
  for (int round = 0; round < kRounds && failures < 10; round++) {
    float scale[kLanes];
    uint64_t x[kLanes];
    for (size_t i = 0; i < kLanes; i++) {
      const int bits = 65 + static_cast<int>(r.below(31));
      const u128 m = r.odd_between(bits - 1, bits);
      // The factor is taken from the modulus without its low 32 bits, and x below is scaled from
      // that same upper part.
      float ft = quotient_factor(static_cast<uint64_t>(m >> 32));
      // Multiplying by 2^32 only raises the exponent, so the significand of the factor stays as it
      // was.
      if (r.below(3) == 0) ft = __fmul_rn(ft, 4294967296.0f);  // the 128-bit step's scale
      scale[i] = r.below(50) == 0 ? float_edge(r) : ft;
      // Runs from 0.00 to 9.99 in steps of 0.01, so whole multiples, where the quotient steps up,
      // occur as well: a draw of 300 gives 3.00.
      const double ratio = static_cast<double>(r.below(1000)) / 100.0;
      const uint64_t top = static_cast<uint64_t>(m >> 32);
      x[i] = r.below(40) == 0 ? 0 : static_cast<uint64_t>(static_cast<double>(top) * ratio) + r.below(3);
      // A replaced scale stays only if it is positive, normal and below 1e-6. None of float_edge's
      // fixed values passes, so what remains are its small random floats; otherwise the lane gets
      // its real factor back.
      if (scale[i] != ft && !(std::isnormal(scale[i]) && scale[i] > 0.0f && scale[i] < 1e-6f)) scale[i] = ft;
    }
    uint64_t got[kLanes];
    const auto S = Lanes::prepare_quotient(Lanes::load_float(scale));
    Lanes::store(Lanes::quotient(Lanes::load_wide(x), S), got);
    for (size_t i = 0; i < kLanes; i++) {
      // The expected value is computed for one lane alone, so a lane must give the same quotient
      // whichever path its neighbours force on the vector.
      const uint64_t want = C::quotient(x[i], C::prepare_quotient(scale[i]));
      if (got[i] != want) {
        failures++;
        ADD_FAILURE() << hwy::TargetName(HWY_TARGET) << ": lane " << i << " quotient " << got[i] << " instead of "
                      << want << " for x=" << x[i] << " scale=" << scale[i];
      }
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace lanes_test
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lanes_test {
// HWY_ONCE holds in a single pass, so the suite is registered once. The export lines then collect
// the versions of a test from all the target namespaces and run it once per supported target; a
// new test function needs its own export line to run at all.
HWY_BEFORE_TEST(LaneBackend);
HWY_EXPORT_AND_TEST_P(LaneBackend, TestWordOperationsAgree);
HWY_EXPORT_AND_TEST_P(LaneBackend, TestFloatStepsMatchIntrinsics);
HWY_EXPORT_AND_TEST_P(LaneBackend, TestQuotientMatchesFloatQuotient);
}  // namespace lanes_test
#endif
