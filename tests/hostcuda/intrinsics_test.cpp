// Integer and float intrinsics of the host build against independent references:
// the float conversions with explicit rounding over edge values and random inputs,
// computed here in double and long double precision.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/device.h"

namespace {

// Compares conversion, arithmetic, bit-cast and integer intrinsics with results worked out in
// wider types or bit by bit. Input builders join hand-picked edge values to random ones from fixed
// seeds, so a failure repeats on the next run. The tests pass these values to both the intrinsic
// and its reference and stop at the first mismatch. Checks against literal values follow in
// several tests and don't depend on the reference code. The references assume that the host rounds
// to nearest.
const float nan_f = std::numeric_limits<float>::quiet_NaN();
const float inf_f = std::numeric_limits<float>::infinity();

// Float nearest to the integer v (long double holds every 64-bit integer exactly),
// rounded towards zero or to nearest even.
float reference_to_float(long double v, bool toward_zero) {
  float f = static_cast<float>(v);  // round to nearest (the host's mode)
  // If the nearest float is larger in magnitude than v, one step towards zero gives the truncated
  // result: 4294967295 first becomes 4294967296, then 4294967040. Comparing magnitudes makes this
  // work for negative values too.
  if (toward_zero && std::fabs(static_cast<long double>(f)) > std::fabs(v)) f = std::nextafter(f, 0.0f);
  return f;
}

// Float to unsigned 32-bit with saturation; mode 'z' truncates, 'n' rounds half to even.
long double reference_round(float x, char mode) {
  long double v = x;
  long double t = std::trunc(v);
  if (mode == 'z') return t;
  // The fraction keeps the sign of v, so the tests below use its magnitude. For infinity it is
  // NaN, both comparisons fail, and the infinity in t is returned for the caller to clamp.
  long double frac = v - t;
  if (std::fabs(frac) > 0.5L) return t + (v > 0 ? 1 : -1);
  // On a tie, an even t stays and an odd one moves away from zero: 2.5 gives 2, 3.5 gives 4 and
  // -1.5 gives -2.
  if (std::fabs(frac) == 0.5L) return std::fmod(t, 2.0L) == 0 ? t : t + (v > 0 ? 1 : -1);
  return t;
}
unsigned reference_f2u(float x, char mode) {
  // NaN needs its own test because it would pass through both range comparisons and reach a cast
  // that is undefined for it.
  if (std::isnan(x)) return 0;
  long double r = reference_round(x, mode);
  if (r <= 0) return 0;
  // Clamping comes before the cast, since casting an out-of-range value is undefined. 4294967296
  // therefore gives 0xFFFFFFFF.
  if (r >= 4294967295.0L) return 0xFFFFFFFFu;
  return static_cast<unsigned>(r);
}
int reference_f2i(float x, char mode) {
  if (std::isnan(x)) return 0;
  long double r = reference_round(x, mode);
  // The signed range is clamped at both ends: 2147483648 gives 0x7FFFFFFF and -2147483904 gives
  // INT32_MIN, while 2147483520 still converts exactly.
  if (r >= 2147483647.0L) return 0x7FFFFFFF;
  if (r <= -2147483648.0L) return INT32_MIN;
  return static_cast<int>(r);
}

std::vector<float> float_inputs() {
  std::vector<float> v = {0.0f,          -0.0f,         0.25f,          0.5f,           0.75f,         1.0f,
                          1.5f,          2.5f,          3.5f,           -0.5f,          -0.75f,        -1.0f,
                          -1.5f,         -2.5f,         8388607.5f,     8388608.0f,     16777215.0f,   16777216.0f,
                          2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 4294967040.0f, 4294967296.0f,
                          1e20f,         -1e20f,        inf_f,          -inf_f,         nan_f,         FLT_MIN,
                          FLT_TRUE_MIN,  FLT_MAX};
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; i++) {
    uint32_t bits = rng();
    float f;
    memcpy(&f, &bits, sizeof f);
    // Random bit patterns include subnormals and NaNs. Finite values from 1e10 up would only
    // saturate, which the fixed list covers, so they are dropped. NaN fails the comparison and
    // needs its own clause to be kept.
    if (std::fabs(f) < 1e10f || std::isnan(f)) v.push_back(f);
    // Steps of one eighth run from -5000 to 7499.875, and a remainder of 4 out of 8 lands on a
    // tie.
    v.push_back(static_cast<float>(rng() % 100000) / 8.0f - 5000.0f);  // many halves
    // A 24-bit integer fits a float exactly. Scaling it by 2^-16 to 2^23 gives values from small
    // fractions to far beyond the 32-bit range.
    v.push_back(std::ldexp(static_cast<float>(rng() % 16777216), static_cast<int>(rng() % 40) - 16));
  }
  return v;
}

TEST(FloatIntrinsicsTest, FloatToIntegerConversionsRoundAndSaturateLikeTheGpu) {
  for (float x : float_inputs()) {
    ASSERT_EQ(__float2uint_rz(x), reference_f2u(x, 'z')) << "__float2uint_rz(" << x << ")";
    ASSERT_EQ(__float2uint_rn(x), reference_f2u(x, 'n')) << "__float2uint_rn(" << x << ")";
    ASSERT_EQ(__float2int_rz(x), reference_f2i(x, 'z')) << "__float2int_rz(" << x << ")";
    ASSERT_EQ(__float2int_rn(x), reference_f2i(x, 'n')) << "__float2int_rn(" << x << ")";
  }
  EXPECT_EQ(__float2uint_rn(2.5f), 2u);
  EXPECT_EQ(__float2uint_rn(3.5f), 4u);
  EXPECT_EQ(__float2uint_rz(0.999999f), 0u);
  EXPECT_EQ(__float2uint_rz(-3.0f), 0u);
  EXPECT_EQ(__float2uint_rz(inf_f), 0xFFFFFFFFu);
  EXPECT_EQ(__float2int_rz(-2.9f), -2);
}

std::vector<uint64_t> integer_inputs() {
  // Many of these sit beside rounding boundaries. Above 2^24 floats are 2 apart, so 16777217 is a
  // tie; 0xFFFFFF80 is halfway between 0xFFFFFF00 and 2^32, with a neighbour on each side.
  std::vector<uint64_t> v = {0,
                             1,
                             2,
                             3,
                             16777215,
                             16777216,
                             16777217,
                             16777218,
                             16777219,
                             33554433,
                             33554435,
                             0x7FFFFFBFu,
                             0x7FFFFFC0u,
                             0x7FFFFFFFu,
                             0x80000000u,
                             0x80000001u,
                             0xFFFFFF7Fu,
                             0xFFFFFF80u,
                             0xFFFFFF81u,
                             0xFFFFFFFEu,
                             0xFFFFFFFFu,
                             0x100000000ull,
                             0x7FFFFF8000000000ull,
                             0x7FFFFFFFFFFFFFFFull,
                             0x8000000000000000ull,
                             0xFFFFFF7FFFFFFFFFull,
                             0xFFFFFF8000000000ull,
                             0xFFFFFFFFFFFFFFFFull};
  std::mt19937_64 rng(777);
  for (int i = 0; i < 20000; i++) {
    uint64_t r = rng();
    v.push_back(r);
    // Shifting by 0 to 63 spreads the values over all bit lengths, while unshifted ones are nearly
    // all huge. A shift of 64 would be undefined.
    v.push_back(r >> (rng() % 64));
    v.push_back((r | 0xFFFFFFull) >> (rng() % 40));  // long runs of one bits
  }
  return v;
}

TEST(FloatIntrinsicsTest, IntegerToFloatConversionsRoundInTheirOwnDirection) {
  for (uint64_t u : integer_inputs()) {
    long double v = static_cast<long double>(u);
    ASSERT_EQ(__ull2float_rn(u), reference_to_float(v, false)) << "__ull2float_rn(" << u << ")";
    ASSERT_EQ(__ull2float_rz(u), reference_to_float(v, true)) << "__ull2float_rz(" << u << ")";
    uint32_t w = static_cast<uint32_t>(u);
    ASSERT_EQ(__uint2float_rn(w), reference_to_float(w, false)) << "__uint2float_rn(" << w << ")";
    ASSERT_EQ(__uint2float_rz(w), reference_to_float(w, true)) << "__uint2float_rz(" << w << ")";
    // The same 32 bits read as signed supply negative inputs, where rounding towards zero differs
    // from rounding down: -16777219 must give -16777218.
    int32_t s = static_cast<int32_t>(w);
    ASSERT_EQ(__int2float_rn(s), reference_to_float(s, false)) << "__int2float_rn(" << s << ")";
    ASSERT_EQ(__int2float_rz(s), reference_to_float(s, true)) << "__int2float_rz(" << s << ")";
  }
  EXPECT_EQ(__uint2float_rz(0xFFFFFFFFu), 4294967040.0f);
  EXPECT_EQ(__uint2float_rn(0xFFFFFFFFu), 4294967296.0f);
  EXPECT_EQ(__uint2float_rz(16777217u), 16777216.0f);
  EXPECT_EQ(__uint2float_rn(16777219u), 16777220.0f);
}

TEST(FloatIntrinsicsTest, ArithmeticRoundsOnceToNearest) {
  std::mt19937 rng(99);
  auto random_float = [&] {
    // Adding 1 keeps zero out, so the division below never has a zero divisor. Magnitudes stay
    // between 2^-30 and 2^53, so products and quotients neither overflow nor become subnormal.
    return std::ldexp(static_cast<float>(rng() % 16777216 + 1), static_cast<int>(rng() % 60) - 30) *
           ((rng() & 1) ? 1 : -1);
  };
  for (int i = 0; i < 20000; i++) {
    float a = random_float(), b = random_float(), c = random_float();
    double da = a, db = b;
    // Sums, differences and products of two floats are exact in double; one rounding to float.
    ASSERT_EQ(__fadd_rn(a, b), static_cast<float>(da + db));
    ASSERT_EQ(__fsub_rn(a, b), static_cast<float>(da - db));
    ASSERT_EQ(__fmul_rn(a, b), static_cast<float>(da * db));
    // The quotient is usually inexact even in long double, but that type has far more than twice a
    // float's precision, so rounding again to float gives the same result as rounding once.
    ASSERT_EQ(__fdiv_rn(a, b), static_cast<float>(static_cast<long double>(a) / b)) << a << " / " << b;
    // a*b is exact in long double; where the sum is exact too, one rounding to float
    // is the fused result.
    long double product = static_cast<long double>(a) * b;
    long double fused = product + c;
    float expected = static_cast<float>(fused);
    // Subtracting each operand back shows whether the sum lost bits. With a product near 2^100 and
    // c near 2^-20, c vanishes and fused - product is 0, so the case is skipped.
    if (fused - product == c && fused - c == product) {
      ASSERT_EQ(__fmaf_rn(a, b, c), expected) << a << " * " << b << " + " << c;
    }
  }
  // Fused and unfused differ here: (1 + 2^-12)^2 - (1 + 2^-11) = 2^-24.
  const float a = 1.0f + std::ldexp(1.0f, -12);
  const float c = -(1.0f + std::ldexp(1.0f, -11));
  EXPECT_EQ(__fmaf_rn(a, a, c), std::ldexp(1.0f, -24));
  // Rounding the product first drops its 2^-24 term, a tie that goes to even, so the separate sum
  // is 0.
  EXPECT_NE(__fadd_rn(__fmul_rn(a, a), c), std::ldexp(1.0f, -24));
}

TEST(FloatIntrinsicsTest, BitCastsKeepEveryBit) {
  const uint32_t patterns[] = {0u, 0x80000000u, 0x3F800000u, 0x7F800000u, 0x7FC00001u, 0x00000001u, 0xFFFFFFFFu};
  for (uint32_t u : patterns) {
    // Comparing the bits as integers is essential: as floats, a NaN is unequal to itself and -0
    // equals 0.
    EXPECT_EQ(__float_as_uint(__uint_as_float(u)), u);
    EXPECT_EQ(static_cast<uint32_t>(__float_as_int(__int_as_float(static_cast<int>(u)))), u);
  }
  EXPECT_EQ(__float_as_uint(1.0f), 0x3F800000u);
  EXPECT_EQ(__uint_as_float(0x40490FDBu), 3.14159274101257324f);
}

TEST(IntegerIntrinsicsTest, HighProductsAndBitCountsMatchWideArithmetic) {
  std::mt19937_64 rng(4242);
  const uint32_t edges[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x00FFFFFFu, 0x01000000u};
  std::vector<uint64_t> values(std::begin(edges), std::end(edges));
  for (int i = 0; i < 2000; i++) values.push_back(rng());
  for (uint64_t x : values) {
    // Each x is paired with another list entry, with all one bits and with itself. The index
    // product may wrap, which is harmless because the modulo keeps it in range.
    for (uint64_t y : {values[(x * 7) % values.size()], uint64_t{0xFFFFFFFFFFFFFFFFull}, x}) {
      uint32_t a = static_cast<uint32_t>(x), b = static_cast<uint32_t>(y);
      // Widening one operand first keeps all 64 product bits: 0xFFFFFFFF squared is
      // 0xFFFFFFFE00000001, so the high half is 0xFFFFFFFE. Read as signed, the same inputs are -1
      // * -1 = 1, with high half 0.
      ASSERT_EQ(__umulhi(a, b), static_cast<uint32_t>((uint64_t{a} * b) >> 32));
      ASSERT_EQ(__mulhi(static_cast<int>(a), static_cast<int>(b)),
                static_cast<int>((int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b)) >> 32));
      unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
      ASSERT_EQ(__umul64hi(x, y), static_cast<uint64_t>(p >> 64));
      // Only the low 24 bits of each operand count, so 0x01000000 acts as 0. The result is the low
      // 32 bits of the product.
      ASSERT_EQ(__umul24(a, b), static_cast<uint32_t>(uint64_t{a & 0xFFFFFFu} * (b & 0xFFFFFFu)));
      // Shifting up and back down copies bit 23 into the top byte, so 0x00FFFFFF becomes -1.
      int32_t sa = static_cast<int32_t>(a << 8) >> 8, sb = static_cast<int32_t>(b << 8) >> 8;
      ASSERT_EQ(__mul24(static_cast<int>(a), static_cast<int>(b)),
                static_cast<int>(static_cast<uint32_t>(int64_t{sa} * sb)));
    }
    uint32_t a = static_cast<uint32_t>(x);
    // These starting values are the expected answers for zero, where the loop finds no set bit.
    int pop = 0, lead = 32, first = 0;
    uint32_t rev = 0;
    for (int bit = 0; bit < 32; bit++) {
      if ((a >> bit) & 1) {
        pop++;
        // The scan goes upwards, so the highest set bit has the last word on lead, while first
        // keeps the lowest, counted from 1. For 0x80000000 this gives lead 0, first 32 and rev 1.
        lead = 31 - bit;
        if (!first) first = bit + 1;
        rev |= 1u << (31 - bit);
      }
    }
    ASSERT_EQ(__popc(a), pop);
    ASSERT_EQ(__clz(a), lead);
    ASSERT_EQ(__ffs(a), first);
    ASSERT_EQ(__brev(a), rev);
  }
  EXPECT_EQ(__clz(0u), 32);
  EXPECT_EQ(__ffs(0u), 0);
  // The 64-bit form counts all 64 zeros, where __clz stops at 32.
  EXPECT_EQ(__clzll(0ull), 64);
  EXPECT_EQ(__popcll(0xFFFFFFFFFFFFFFFFull), 64);
}

}  // namespace
