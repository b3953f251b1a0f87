// k bound of a bit level, class filter, kernel ranges and credit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "driver/krange.h"
#include "core/sieve_geometry.h"

namespace {

using u128 = unsigned __int128;

// The largest k with 2kp + 1 < 2^b, computed in 128 bits; 1 where it is 0 or above 64 bits.
uint64_t reference_k(unsigned int p, int b) {
  const u128 k = ((u128{1} << (b - 1)) - 1) / p;
  if (k == 0 || (k >> 64) != 0) return 1;
  return static_cast<uint64_t>(k);
}

TEST(KForBitLevel, KnownValues) {
  struct Case {
    unsigned int p;
    int b;
    uint64_t k;
  };
  const Case cases[] = {
      {66362159u, 64, 138985412407ull},  // (2^63 - 1) / 66362159
      {66362159u, 1, 1},                 // quotient 0
      {66362159u, 2, 1},                 // quotient 0
      {100003u, 90, 1},                  // 100003 < 2^25: too big for 64 bits
      {66362159u, 97, 1},
      {100003u, 97, 1},
      {4294967291u, 97, 1},
      {4294967291u, 120, 1},
      {100003u, 65, 184461906879889ull},  // (2^64 - 1) / 100003, the first long division
      {1u << 25, 90, UINT64_MAX},         // p = 2^(b - 65) exactly still fits
      {(1u << 25) - 1, 90, 1},            // one below does not
      {4294967291u, 96, 9223372047592194060ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(k_for_bit_level(c.p, c.b), c.k) << "p=" << c.p << " b=" << c.b;
    if (c.b <= 96) {
      EXPECT_EQ(k_for_bit_level(c.p, c.b), reference_k(c.p, c.b)) << "p=" << c.p << " b=" << c.b;
    }
  }
}

// Every bit level 1..96 against 128-bit division, for edge and random exponents; the
// result must also be the largest k with 2kp + 1 < 2^b.
TEST(KForBitLevel, MatchesWideDivision) {
  std::vector<unsigned int> exponents = {100003u,     100019u,     131071u,     66362159u,   332192831u, 1073741827u,
                                         2147483647u, 2147483659u, 3321933971u, 4294967291u, 33554393u,  33554467u};
  std::mt19937 rng(12345);
  for (int n = 0; n < 400; n++) exponents.push_back(100000u + rng() % (0xFFFFFFFFu - 100000u));
  for (unsigned int p : exponents) {
    for (int b = 1; b <= 96; b++) {
      const uint64_t k = k_for_bit_level(p, b);
      ASSERT_EQ(k, reference_k(p, b)) << "p=" << p << " b=" << b;
      const u128 limit = u128{1} << b;
      const bool fits = (((u128{1} << (b - 1)) - 1) / p >> 64) == 0;
      if (k > 1 && fits) {
        ASSERT_LT(2 * u128{k} * p + 1, limit) << "p=" << p << " b=" << b;
        ASSERT_GE(2 * u128{k + 1} * p + 1, limit) << "p=" << p << " b=" << b;
      }
    }
  }
}

TEST(ClassFilter, FirstPassingClassesOf66362159) {
  const int expected[] = {0, 4, 9, 12, 16, 24, 25, 37};
  std::vector<int> passing;
  for (int n = 0; n < CLASS_MODULUS && passing.size() < 8; n++)
    if (class_passes_filter(66362159u, 0, n)) passing.push_back(n);
  ASSERT_EQ(passing.size(), 8u);
  for (int j = 0; j < 8; j++) EXPECT_EQ(passing[j], expected[j]);
}

// 960 classes pass for every accepted exponent, for any k_origin that is a multiple of
// 4620, and a class passes exactly when its q is +-1 mod 8 and prime to 3, 5, 7, 11.
TEST(ClassFilter, PassingClassesMatchTheirQ) {
  const unsigned int exponents[] = {100003u, 66362159u, 3321933971u, 4294967291u, 100019u, 2147483647u};
  const uint64_t origins[] = {0, 4620, 4620ull * 1000003, 4620ull * 3992873942616549ull};
  for (unsigned int p : exponents) {
    for (uint64_t origin : origins) {
      int passing = 0;
      for (int n = 0; n < CLASS_MODULUS; n++) {
        const int result = class_passes_filter(p, origin, n);
        const u128 q = 2 * u128{origin + n} * p + 1;
        const int q8 = static_cast<int>(q % 8);
        const bool expected = (q8 == 1 || q8 == 7) && q % 3 != 0 && q % 5 != 0 && q % 7 != 0 && q % 11 != 0;
        ASSERT_EQ(result, expected ? 1 : 0) << "p=" << p << " origin=" << origin << " n=" << n;
        passing += result;
      }
      EXPECT_EQ(passing, CLASSES_PER_STAGE) << "p=" << p << " origin=" << origin;
    }
  }
}

struct CoverCase {
  int bit_min;
  int bit_max;
  int sieve_on_gpu;
  bool exponent_below_gpu_min;    // exponent = gpu_sieve_min_exponent - 1
  std::vector<int> covering_ids;  // every other id in -1..18 must give 0
};

const CoverCase kCoverCases[] = {
    {65, 67, 0, false, {1, 2, 3, 4, 5, 6}},  // two levels: no 87/88/92
    {65, 67, 1, false, {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14}},
    {64, 65, 0, false, {1, 2, 3, 4, 5, 6}},  // bit_min below 65: no 87/88/92
    {64, 65, 1, false, {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14}},
    {65, 66, 1, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {65, 66, 1, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},   // exponent one below the GPU-sieve minimum
    {65, 66, 2, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // only 1 switches the GPU sieve on
    {63, 64, 1, false, {1, 2, 3, 10, 11}},            // barrett needs bit_min >= 64
    {1, 71, 1, false, {1, 2, 3, 10, 11}},
    {70, 72, 1, false, {2, 3, 4, 5, 6, 10, 11, 12, 13, 14}},  // 72 bits: no mul24
    {75, 76, 1, false, {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17}},
    {76, 77, 1, false, {3, 5, 6, 7, 8, 9, 11, 13, 14, 15, 16, 17}},
    {78, 79, 1, false, {3, 6, 7, 8, 9, 11, 14, 15, 16, 17}},
    {86, 87, 1, false, {3, 7, 8, 9, 11, 15, 16, 17}},
    {87, 88, 1, false, {3, 8, 9, 11, 16, 17}},
    {91, 92, 1, false, {3, 9, 11, 17}},
    {94, 95, 1, false, {3, 11}},
    {95, 96, 1, false, {}},
    {64, 79, 1, false, {3, 6, 11, 14}},
};

TEST(KernelCovers, Table) {
  for (const CoverCase& c : kCoverCases) {
    // The GPU sieve's limit above 2^31: the compare must be unsigned.
    const unsigned int exponent = c.exponent_below_gpu_min ? 2999999999u : 3000000000u;
    const bool gpu_sieve_on = gpu_sieve_usable(c.sieve_on_gpu, 3000000000u, exponent);
    for (int id = -1; id <= 18; id++) {
      const bool expected = std::find(c.covering_ids.begin(), c.covering_ids.end(), id) != c.covering_ids.end();
      EXPECT_EQ(kernel_covers(id, c.bit_min, c.bit_max, gpu_sieve_on), expected ? 1 : 0)
          << "id " << id << " bit_min " << c.bit_min << " bit_max " << c.bit_max << " sieve_on_gpu " << c.sieve_on_gpu
          << (c.exponent_below_gpu_min ? " exponent below minimum" : "");
    }
  }
}

TEST(Credit, Examples) {
  struct Case {
    unsigned int p;
    int bit_min;
    int bit_max;
    double ghzdays;
    double tolerance;
  };
  const Case cases[] = {
      {66362159u, 64, 65, 0.0563, 0.00005}, {66362159u, 60, 80, 3689.85, 0.005}, {100000007u, 74, 75, 38.26, 0.005},
      {66362159u, 70, 70, 0.0, 0.0},        {66362159u, 71, 70, 0.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ghzdays_for_range(c.p, c.bit_min, c.bit_max), c.ghzdays, c.tolerance)
        << "p=" << c.p << " " << c.bit_min << ".." << c.bit_max;
  char text[32];
  snprintf(text, sizeof text, "%.2f", ghzdays_for_range(66362159u, 64, 65));
  EXPECT_STREQ(text, "0.06");
}

// The three factors of the sum and the additivity of ranges.
TEST(Credit, PerLevelFactors) {
  const unsigned int p = 1680;  // 1680 / p = 1
  EXPECT_DOUBLE_EQ(ghzdays_for_range(p, 61, 62), 16384.0 * 0.01116);
  EXPECT_DOUBLE_EQ(ghzdays_for_range(p, 62, 63), 32768.0 * 0.017832);
  EXPECT_DOUBLE_EQ(ghzdays_for_range(p, 63, 64), 65536.0 * 0.017832);
  EXPECT_DOUBLE_EQ(ghzdays_for_range(p, 64, 65), 131072.0 * 0.016968);
  EXPECT_DOUBLE_EQ(ghzdays_for_range(p, 1, 2), 0.01116 / 70368744177664.0);
  EXPECT_NEAR(ghzdays_for_range(66362159u, 60, 80),
              ghzdays_for_range(66362159u, 60, 70) + ghzdays_for_range(66362159u, 70, 80), 1e-9);
}

}  // namespace
