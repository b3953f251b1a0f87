// Witnesses against GMP: the expected prime count of a range against the primes GMP
// finds there, the choice of witness bits, the strong probable-prime test, and the set
// of prime witnesses of small stages, which must be GMP's exactly.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "proof/probable_prime.h"
#include "proof/proof_oracle.h"
#include "proof/witness.h"
#include "proof/witness_bits.h"

namespace {

struct stage_case {
  unsigned int exponent;
  int bit_lo, bit_hi;
};
// Small stages in the 30s and 40s; the last has so few primes that t falls back to 1.
const stage_case kStages[] = {
    {100003u, 36, 37}, {1000003u, 39, 40}, {66362159u, 44, 45}, {2147483647u, 47, 48}, {3000017u, 38, 40},
};

class StageTest : public ::testing::TestWithParam<stage_case> {};

// The zorfel side and the GMP side agree on every candidate's witness and primality,
// the primes of the range match P within a few sigma, and the prime witnesses E.
TEST_P(StageTest, PrimeWitnessesAreGmps) {
  const stage_case c = GetParam();
  const int t = stage_witness_bits(c.exponent, c.bit_lo, c.bit_hi);
  std::set<uint128> ours, gmps;
  long long primes = 0;
  for (const oracle_candidate& o : oracle_candidates(c.exponent, c.bit_lo, c.bit_hi, t)) {
    primes += o.prime;
    if (o.witness && o.prime) gmps.insert(o.q);
    if (witness_verifies(c.exponent, o.q, t) && is_strong_probable_prime(o.q)) ours.insert(o.q);
  }
  EXPECT_TRUE(ours == gmps) << ours.size() << " prime witnesses, GMP " << gmps.size();
  const double p = expected_witness_primes(c.exponent, c.bit_lo, c.bit_hi);
  EXPECT_LT(std::fabs(primes - p), 5 * std::sqrt(p)) << primes << " primes, " << p << " expected";
  const double e = expected_prime_witnesses(c.exponent, c.bit_lo, c.bit_hi, t, 960);
  const witness_count_verdict v = judge_witness_count(static_cast<long long>(gmps.size()), e);
  EXPECT_LT(std::fabs(v.z), 5.0) << gmps.size() << " prime witnesses, " << e << " expected";
  EXPECT_FALSE(v.too_few);
}
INSTANTIATE_TEST_SUITE_P(Small, StageTest, ::testing::ValuesIn(kStages));

// t is the largest with E >= 1000, and 1 when no t reaches it.
TEST(WitnessBits, LargestWithAThousandExpected) {
  const stage_case ranges[] = {{100003u, 36, 37},     {66362159u, 64, 65},   {66362159u, 1, 70},  {100003u, 90, 95},
                               {2147483647u, 47, 48}, {4294967291u, 20, 30}, {332192831u, 75, 76}};
  for (const stage_case& r : ranges) {
    const int t = stage_witness_bits(r.exponent, r.bit_lo, r.bit_hi);
    const double p = expected_witness_primes(r.exponent, r.bit_lo, r.bit_hi);
    ASSERT_GE(t, 1);
    ASSERT_LE(t, 63);
    if (t > 1) EXPECT_GE(std::ldexp(p, -t), 1000.0) << r.exponent << " " << r.bit_lo;
    if (t < 63) EXPECT_LT(std::ldexp(p, -(t + 1)), 1000.0) << r.exponent << " " << r.bit_lo;
  }
  // One bit level more roughly doubles P, so t grows by one.
  EXPECT_EQ(stage_witness_bits(66362159u, 65, 66), stage_witness_bits(66362159u, 64, 65) + 1);
  // A partial stage expects its share.
  EXPECT_NEAR(expected_prime_witnesses(66362159u, 64, 65, 20, 480),
              expected_prime_witnesses(66362159u, 64, 65, 20, 960) / 2, 1e-9);
}

// P against li() computed with GMP's floats on a range far above the ones counted.
TEST(WitnessBits, IntegralOfTheDensity) {
  // li(x) - li(y) by the series li(x) = gamma + ln ln x + sum (ln x)^n / (n n!).
  auto li = [](double bits) {
    mpf_t sum, term, lnx, add;
    mpf_init2(sum, 256);
    mpf_init2(term, 256);
    mpf_init2(lnx, 256);
    mpf_init2(add, 256);
    mpf_set_d(lnx, bits * std::log(2.0));
    mpf_set_ui(sum, 0);
    mpf_set_ui(term, 1);
    for (int n = 1; n < 400; n++) {
      mpf_mul(term, term, lnx);
      mpf_div_ui(term, term, n);
      mpf_div_ui(add, term, n);
      mpf_add(sum, sum, add);
    }
    const double value = mpf_get_d(sum) + 0.57721566490153286 + std::log(bits * std::log(2.0));
    mpf_clears(sum, term, lnx, add, nullptr);
    return value;
  };
  const double p = expected_witness_primes(66362159u, 64, 65);
  const double reference = (li(65) - li(64)) / (2.0 * (66362159.0 - 1));
  EXPECT_NEAR(p / reference, 1.0, 1e-9);
}

// The strong probable-prime test against GMP: strong pseudoprimes to small bases,
// Carmichael numbers, products of two primes near the top, and numbers of every size.
TEST(ProbablePrime, AgreesWithGmp) {
  const u128 special[] = {2,
                          3,
                          4,
                          41,
                          43,
                          561,
                          2047,
                          1373653,
                          25326001,
                          3215031751ull,
                          2152302898747ull,
                          3474749660383ull,
                          341550071728321ull,
                          3825123056546413051ull,
                          (u128{318665857834031151ull} * 1000000000000ull) + 167169,
                          u128{4294967311ull} * 4294967291ull,
                          (u128{1} << 89) - 1,
                          (u128{1} << 107) - 1,
                          (u128{1} << 96) - 17,
                          (u128{1} << 61) - 1};
  mpz_t z;
  mpz_init(z);
  auto check = [&](u128 q) {
    mpz_from_u128(z, q);
    EXPECT_EQ(is_strong_probable_prime(as_uint128(q)), mpz_probab_prime_p(z, 40) != 0) << static_cast<double>(q);
  };
  for (u128 q : special) check(q);
  std::mt19937_64 rng(22);
  for (int i = 0; i < 4000; i++) {
    const int bits = 2 + static_cast<int>(rng() % 95);
    u128 q = ((u128{rng()} << 64) | rng()) & ((u128{1} << bits) - 1);
    check(q | 1);
  }
  // Candidates of one exponent, mostly composite with no small factor.
  for (u128 k = u128{1} << 57; k < (u128{1} << 57) + 2000; k++) check(2 * k * 66362159u + 1);
  mpz_clear(z);
}

TEST(Witness, LowBitsOfTheResidue) {
  EXPECT_TRUE(residue_is_witness(uint128_from(1), 63));
  EXPECT_TRUE(residue_is_witness(uint128_from(17), 4));
  EXPECT_FALSE(residue_is_witness(uint128_from(17), 5));
  EXPECT_TRUE(residue_is_witness(as_uint128((u128{1} << 90) + 1), 63));
  EXPECT_FALSE(residue_is_witness(as_uint128((u128{1} << 40) + 1), 41));
  EXPECT_FALSE(residue_is_witness(uint128_from(0), 1));
  // Five sigma short is the line.
  EXPECT_FALSE(judge_witness_count(842, 1000).too_few);
  EXPECT_TRUE(judge_witness_count(841, 1000).too_few);
  EXPECT_FALSE(judge_witness_count(5000, 1000).too_few);
}

}  // namespace
