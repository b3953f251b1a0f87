// The host's re-check of reported factors: every known factor passes, numbers near them
// and other non-factors fail, and the arithmetic agrees with GMP on random inputs.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/factor_check.h"

namespace {

using u128 = unsigned __int128;

u128 make_u128(uint64_t high, uint64_t low) { return (static_cast<u128>(high) << 64) | low; }
u128 power_of_two(int n) { return static_cast<u128>(1) << n; }
// The factor check's own 128-bit type from and to the compiler's.
uint128 ours(u128 x) { return uint128_make(static_cast<uint64_t>(x >> 64), static_cast<uint64_t>(x)); }
u128 theirs(uint128 x) { return make_u128(x.hi, x.lo); }

std::string to_text(u128 value) {
  if (value == 0) return "0";
  std::string text;
  while (value != 0) {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return text;
}

// The GMP side: q as an mpz.
struct Mpz {
  mpz_t v;
  // In 32-bit pieces: unsigned long has 32 bits on Windows.
  explicit Mpz(u128 value) {
    mpz_init(v);
    for (int shift = 96; shift >= 0; shift -= 32) {
      mpz_mul_2exp(v, v, 32);
      mpz_add_ui(v, v, static_cast<unsigned long>(static_cast<uint32_t>(value >> shift)));
    }
  }
  ~Mpz() { mpz_clear(v); }
};

u128 gmp_pow2_mod(unsigned int exponent, u128 q) {
  Mpz modulus(q), result(0), two(2);
  mpz_powm_ui(result.v, two.v, exponent, modulus.v);
  u128 high = mpz_getlimbn(result.v, 1);
  u128 low = mpz_getlimbn(result.v, 0);
  return mpz_size(result.v) > 1 ? (high << 64) | low : low;
}

// The definition, independently: q > 1, q = 2kp + 1, q = +-1 mod 8, q | 2^p - 1.
bool gmp_is_factor(unsigned int exponent, u128 q) {
  if (exponent == 0 || q <= 1) return false;
  Mpz value(q), rest(q - 1);
  // 2p in two steps: it overflows a 32-bit unsigned long (Windows) for p >= 2^31.
  if (mpz_fdiv_ui(rest.v, exponent) != 0 || mpz_fdiv_ui(rest.v, 2) != 0) return false;
  unsigned long residue8 = mpz_fdiv_ui(value.v, 8);
  if (residue8 != 1 && residue8 != 7) return false;
  return gmp_pow2_mod(exponent, q) == 1;
}

struct KnownFactor {
  unsigned int exponent;
  int bit_level;
  u128 q;
};

std::vector<KnownFactor> load_known_factors() {
  std::vector<KnownFactor> factors;
  std::ifstream in(std::string(ZORFEL_DATA_DIR) + "/known-factors.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    unsigned long long exponent = 0, k = 0;
    int bit_level = 0;
    if (!(fields >> exponent >> bit_level >> k)) continue;
    factors.push_back({static_cast<unsigned int>(exponent), bit_level, 2 * static_cast<u128>(k) * exponent + 1});
  }
  return factors;
}

int96 as_int96(u128 q) {
  return {static_cast<unsigned int>(q), static_cast<unsigned int>(q >> 32), static_cast<unsigned int>(q >> 64)};
}
int72 as_int72(u128 q) {
  return {static_cast<unsigned int>(q & 0xFFFFFF), static_cast<unsigned int>((q >> 24) & 0xFFFFFF),
          static_cast<unsigned int>((q >> 48) & 0xFFFFFF)};
}

TEST(FactorCheck, EveryKnownFactorPassesInEveryForm) {
  const std::vector<KnownFactor> factors = load_known_factors();
  ASSERT_GT(factors.size(), 2000u) << "known-factors.tsv missing or short";
  int below_72_bits = 0;
  int top_bit_level = 0;
  for (const KnownFactor& f : factors) {
    SCOPED_TRACE("M" + std::to_string(f.exponent) + " q=" + to_text(f.q));
    ASSERT_TRUE(f.q >= power_of_two(f.bit_level) && f.q < power_of_two(f.bit_level + 1));
    EXPECT_EQ(factor_is_genuine(f.exponent, ours(f.q)), 1);
    EXPECT_EQ(factor_is_genuine(f.exponent, as_int96(f.q)), 1);
    if (f.q < power_of_two(72)) {
      EXPECT_EQ(factor_is_genuine(f.exponent, as_int72(f.q)), 1);
      ++below_72_bits;
    }
    top_bit_level = std::max(top_bit_level, f.bit_level);
  }
  EXPECT_GT(below_72_bits, 0);
  EXPECT_EQ(top_bit_level, 94) << "the table should reach 95-bit factors";
}

// Numbers close to each known factor. Some keep the form and the residue mod 8 and are
// judged by the power alone (q +- 2p, q +- 8p: a few are factors too, of the small-k rows,
// so the verdict must equal GMP's); the rest can never be factors: odd offsets, flipped
// bits and 3q break the form, the 3 mod 8 neighbour breaks the residue rule.
TEST(FactorCheck, NumbersNearKnownFactorsAsGmpSays) {
  const std::vector<KnownFactor> factors = load_known_factors();
  ASSERT_FALSE(factors.empty());
  std::mt19937 random(12345);
  int rejected_by_power_alone = 0;
  for (const KnownFactor& f : factors) {
    const u128 p = f.exponent;
    const u128 q = f.q;
    // The k + m (m = 1, 2, 3) whose q is 3 mod 8.
    u128 three_mod_8 = 0;
    for (u128 m = 1; m <= 3; ++m) {
      if ((q + 2 * m * p) % 8 == 3) three_mod_8 = q + 2 * m * p;
    }
    ASSERT_NE(three_mod_8, 0u);
    const struct {
      const char* name;
      u128 value;
      bool never_a_factor;
      bool applies;
    } near[] = {
        {"q+2p", q + 2 * p, false, true},
        {"q-2p", q - 2 * p, false, q > 2 * p + 1},
        {"q+8p", q + 8 * p, false, true},
        {"q-8p", q - 8 * p, false, q > 8 * p + 1},
        {"q+2", q + 2, true, true},
        {"q-2", q - 2, true, true},
        {"3q", 3 * q, true, true},
        {"3 mod 8", three_mod_8, true, true},
        {"low bit flipped", q ^ 1, true, true},
        {"random bit flipped", q ^ (static_cast<u128>(1) << (random() % (f.bit_level + 1))), true, true},
        {"top bit flipped", q ^ power_of_two(f.bit_level), true, true},
    };
    for (const auto& n : near) {
      if (!n.applies) continue;
      SCOPED_TRACE(std::string(n.name) + " for M" + std::to_string(f.exponent) + " q=" + to_text(q));
      bool genuine = gmp_is_factor(f.exponent, n.value);
      if (n.never_a_factor) {
        ASSERT_FALSE(genuine) << "the oracle disagrees with the construction";
      }
      EXPECT_EQ(factor_is_genuine(f.exponent, ours(n.value)), genuine ? 1 : 0);
      bool form_and_residue_hold = (n.value - 1) % (2 * p) == 0 && (n.value % 8 == 1 || n.value % 8 == 7);
      if (form_and_residue_hold && !genuine) ++rejected_by_power_alone;
    }
  }
  EXPECT_GT(rejected_by_power_alone, 2000);
}

// 2p + 1 divides M(p) when p = 3 mod 4 and 2p + 1 is prime; the table has both kinds.
TEST(FactorCheck, SmallestCandidateOfEachKnownExponentAsGmpSays) {
  int factors = 0, non_factors = 0;
  for (const KnownFactor& f : load_known_factors()) {
    u128 q = 2 * static_cast<u128>(f.exponent) + 1;
    bool genuine = gmp_is_factor(f.exponent, q);
    EXPECT_EQ(factor_is_genuine(f.exponent, ours(q)), genuine ? 1 : 0) << "M" << f.exponent;
    ++(genuine ? factors : non_factors);
  }
  EXPECT_GT(factors, 0);
  EXPECT_GT(non_factors, 0);
}

struct FixedCase {
  const char* name;
  unsigned int exponent;
  u128 q;
  int genuine;
};

const FixedCase kFixedCases[] = {
    {"Zero", 66362159, 0, 0},
    {"One", 66362159, 1, 0},
    {"Two", 66362159, 2, 0},
    {"ExponentZero", 0, 7, 0},
    {"SmallestFormNotFactor", 66362159, 2 * 66362159ull + 1, 0},
    // 2p + 1 divides M(p) when p = 3 mod 4 and 2p + 1 is prime.
    {"SophieGermainFactor", 11, 23, 1},
    {"CompositeFactorIsAccepted", 11, 23 * 89, 1},
    {"MersennePrime31", 31, power_of_two(31) - 1, 1},
    {"MersennePrime89", 89, power_of_two(89) - 1, 1},
    {"MersennePrime127AtTheLimit", 127, power_of_two(127) - 1, 1},
    {"AboveTheLimit", 127, power_of_two(127) + 1, 0},
    // 341 = 2*17*10 + 1 divides 2^10 - 1 but is 5 mod 8: only the residue rule rejects it.
    {"EvenExponentFactorFailsModulo8", 10, 341, 0},
    {"KnownFactorOfOtherExponent", 66362161, 6901664537ull, 0},
    {"ExampleFactor", 66362159, 6901664537ull, 1},
};

class FactorCheckFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FactorCheckFixed, Verdict) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(factor_is_genuine(c.exponent, ours(c.q)), c.genuine);
  if (c.q < power_of_two(127)) {
    EXPECT_EQ(gmp_is_factor(c.exponent, c.q), c.genuine == 1) << "case disagrees with GMP";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FactorCheckFixed, ::testing::ValuesIn(kFixedCases),
                         [](const ::testing::TestParamInfo<FixedCase>& info) { return info.param.name; });

// Limbs biased towards the words that break carries: 0, 1, 2^31 - 1, 2^31, 2^32 - 1 and runs of ones.
uint64_t edge_biased_word(std::mt19937_64& random) {
  static const uint32_t edges[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  auto half = [&]() -> uint64_t { return random() % 3 == 0 ? edges[random() % 5] : static_cast<uint32_t>(random()); };
  return (half() << 32) | half();
}

u128 random_modulus(std::mt19937_64& random) {
  int bits = 2 + static_cast<int>(random() % 126);  // 2 .. 127 bits
  u128 value = make_u128(edge_biased_word(random), edge_biased_word(random));
  value &= power_of_two(bits) - 1;
  value |= power_of_two(bits - 1);  // exactly `bits` bits
  return value < 2 ? 2 : value;
}

unsigned int random_exponent(std::mt19937_64& random) {
  static const unsigned int edges[] = {0u, 1u, 2u, 31u, 100003u, 66362159u, 0x80000000u, 4294967291u, 0xFFFFFFFFu};
  return random() % 4 == 0 ? edges[random() % 9] : static_cast<unsigned int>(random());
}

TEST(FactorCheck, PowerAgreesWithGmpOnRandomInputs) {
  unsigned long long seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  for (int i = 0; i < 6000; ++i) {
    unsigned int exponent = random_exponent(random);
    u128 q = i < 2000 ? (random_modulus(random) | 1) : random_modulus(random);  // odd ones first, as factors are
    ASSERT_EQ(to_text(theirs(factor_check_pow2_mod(exponent, ours(q)))), to_text(gmp_pow2_mod(exponent, q)))
        << "2^" << exponent << " mod " << to_text(q);
  }
}

u128 gmp_multiply_mod(u128 a, u128 b, u128 q) {
  Mpz x(a), y(b), modulus(q), result(0);
  mpz_mul(result.v, x.v, y.v);
  mpz_fdiv_r(result.v, result.v, modulus.v);
  u128 value = 0;
  for (int limb = static_cast<int>(mpz_size(result.v)) - 1; limb >= 0; --limb)
    value = (value << 64) | mpz_getlimbn(result.v, limb);
  return value;
}

// The product modulo q, both ways (the compiler's division below 2^96 and the portable
// long division), against GMP: random factors below q of every size, and products whose
// long division meets its rare steps (a quotient digit estimated from a top limb equal to
// q's, with the rest above 2^64 or not; two corrections of a digit).
TEST(FactorCheck, MultiplyModAgreesWithGmp) {
  const struct {
    u128 a, b, q;
  } rare[] = {
      {make_u128(0x1, 0x82986), make_u128(0x7ffffffffffbeb3c, 0xc8dbac4660c2b421), power_of_two(127) - 1},
      {make_u128(0x2, 0xe623d), make_u128(0x7ffffffffffc6770, 0x40000019dc8f70e1),
       make_u128(0x7fffffffffffffff, 0x8000000000000001)},
      {make_u128(0x2, 0x6b7f6), make_u128(0x3fffffffffff2902, 0x29b3b309b071cd0b),
       make_u128(0x4000000000000000, 0xffffffffffffffff)},
      {make_u128(0x2001, 0x7921e6c8bce8d4e), make_u128(0x1fff, 0x00000000083fc001), make_u128(0x2000, ~0ull)},
      {make_u128(0xacf, 0x39d1ebdd26bdced5), make_u128(0x3ff52, 0x273a076496f4c68e),
       make_u128(0x40000, 0xad864c44e049548e)},
      {make_u128(0x5457def, 0xe63d439cf27650c0), make_u128(0x5457def, 0xe63d439cf28650bf),
       make_u128(0x10000000, 0x9faba8272e50bd4e)},
      {make_u128(0x1fffffffff, ~0ull), make_u128(0x4000000000000000, 0x800), power_of_two(127) - 1},
      {make_u128(0x2, 0x332d5d38), make_u128(0x3ffffffff99a5459, 0xde7d4264798486c9),
       make_u128(0x4000000000000000, 0xffffffffffffffff)},
  };
  for (const auto& c : rare) {
    SCOPED_TRACE(to_text(c.a) + " * " + to_text(c.b) + " mod " + to_text(c.q));
    EXPECT_EQ(to_text(theirs(factor_check_multiply_mod_portable(ours(c.a), ours(c.b), ours(c.q)))),
              to_text(gmp_multiply_mod(c.a, c.b, c.q)));
  }
  std::mt19937_64 random(96);
  for (int i = 0; i < 20000; ++i) {
    const u128 q = random_modulus(random);
    const u128 a = make_u128(edge_biased_word(random), edge_biased_word(random)) % q;
    const u128 b = make_u128(edge_biased_word(random), edge_biased_word(random)) % q;
    const std::string expected = to_text(gmp_multiply_mod(a, b, q));
    ASSERT_EQ(to_text(theirs(factor_check_multiply_mod(ours(a), ours(b), ours(q)))), expected)
        << to_text(a) << " * " << to_text(b) << " mod " << to_text(q);
    ASSERT_EQ(to_text(theirs(factor_check_multiply_mod_portable(ours(a), ours(b), ours(q)))), expected)
        << "portable: " << to_text(a) << " * " << to_text(b) << " mod " << to_text(q);
  }
}

// Random numbers of the form 2kp + 1 up to 2^96, with k from the kernels' range: the
// verdict equals the definition's (almost all are not factors; none may pass).
TEST(FactorCheck, VerdictAgreesWithGmpOnRandomCandidates) {
  unsigned long long seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  for (int i = 0; i < 3000; ++i) {
    unsigned int exponent = 100003 + static_cast<unsigned int>(random() % (4294967291u - 100003u));
    u128 k = 1 + random() % ((power_of_two(95) - 1) / (2 * static_cast<u128>(exponent)));
    u128 q = 2 * k * exponent + 1;
    ASSERT_EQ(factor_is_genuine(exponent, as_int96(q)), gmp_is_factor(exponent, q) ? 1 : 0)
        << "M" << exponent << " q=" << to_text(q);
  }
}

}  // namespace
