// The CPU sieve against an independent model: tables, prime selection, first hits,
// and consecutive fills that must return exactly the surviving k of a class, in order,
// across block ends.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/krange.h"
#include "core/sieve_geometry.h"
#include "sieve/cpu_sieve.h"
#include "sieve/sieve_internal.h"
#include "sieve_oracle.h"

namespace {

using sieve_oracle::u128;

// The sieve's state is process-wide; set it up once for all tests.
void ensure_setup() {
  static bool done = false;
  if (!done) {
    EXPECT_TRUE(cpu_sieve_setup());
    done = true;
  }
}

const std::vector<int>& model_prime_table() {
  static const std::vector<int> table = sieve_oracle::odd_primes(ODD_PRIME_TABLE_SIZE);
  return table;
}

// The first k of a realistic class: k_min of the bit level rounded down to a multiple
// of 4620, plus the first class that passes the filter.
uint64_t first_class_k(unsigned int exponent, int bit_level) {
  const uint64_t k_min = k_for_bit_level(exponent, bit_level) / CLASS_MODULUS * CLASS_MODULUS;
  int n = 0;
  while (!class_passes_filter(exponent, k_min, n)) n++;
  return k_min + n;
}

TEST(CpuSieveSetup, OddPrimeTable) {
  ensure_setup();
  const int* table = cpu_sieve_odd_prime_table();
  const int first[] = {3, 5, 7, 11, 13, 17, 19, 23};
  for (int i = 0; i < 8; i++) EXPECT_EQ(table[i], first[i]) << i;
  EXPECT_EQ(table[249], 1597);
  EXPECT_EQ(table[250], 1601);
  EXPECT_EQ(table[ODD_PRIME_TABLE_SIZE - 1], 2750479);
  const std::vector<int>& model = model_prime_table();
  for (int i = 0; i < ODD_PRIME_TABLE_SIZE; i++) ASSERT_EQ(table[i], model[i]) << "entry " << i;
}

TEST(CpuSieveSetup, Masks) {
  ensure_setup();
  for (int i = 0; i < 32; i++) {
    EXPECT_EQ(cpu_sieve_bit_mask()[i], 1u << i);
    EXPECT_EQ(cpu_sieve_bit_clear_mask()[i], ~(1u << i));
  }
}

TEST(ModularQuotient, DividesModP) {
  const int small_primes[] = {3, 13, 23, 29, 1597, 1601};
  for (int p : small_primes)
    for (int a = 1; a < p; a++)
      for (int x : {0, 1, 2, p / 2, p - 1}) {
        const int y = modular_quotient(a, p, x);
        ASSERT_TRUE(y >= 0 && y < p) << a << " " << p << " " << x;
        ASSERT_EQ(static_cast<int64_t>(y) * a % p, x) << a << " " << p << " " << x;
      }
  std::mt19937 rng(7);
  const std::vector<int>& primes = model_prime_table();
  for (int n = 0; n < 20000; n++) {
    const int p = primes[rng() % primes.size()];
    const int a = 1 + static_cast<int>(rng() % (p - 1));
    const int x = static_cast<int>(rng() % p);
    const int y = modular_quotient(a, p, x);
    ASSERT_TRUE(y >= 0 && y < p) << a << " " << p << " " << x;
    ASSERT_EQ(static_cast<int64_t>(y) * a % p, x) << a << " " << p << " " << x;
  }
  EXPECT_EQ(modular_quotient(1, 2750479, 1234567), 1234567);
  EXPECT_EQ(modular_quotient(98765, 2750479, 0), 0);
}

TEST(CpuSievePrimes, SkipsExponentAndFactorShapedPrimes) {
  ensure_setup();
  ASSERT_EQ(cpu_sieve_start_class(100043u, 4620000, 20000), sieve_start_result::ok);
  const int* selected = cpu_sieve_selected_primes();
  EXPECT_EQ(selected[17989], 200063);
  EXPECT_EQ(selected[17990], 200117);  // 200087 = 2 * 100043 + 1 = 7 mod 8 is left out
  EXPECT_FALSE(std::binary_search(selected, selected + 20000, 100043));

  ASSERT_EQ(cpu_sieve_start_class(100019u, 4620000, SIEVE_DEPTH_MAX), sieve_start_result::ok);
  EXPECT_FALSE(std::binary_search(selected, selected + SIEVE_DEPTH_MAX, 1800343));  // 7 mod 8
  EXPECT_TRUE(std::binary_search(selected, selected + SIEVE_DEPTH_MAX, 2000381));   // 5 mod 8

  // Whole lists against the model rule.
  for (unsigned int exponent : {100003u, 100019u, 100043u, 66362159u, 4294967291u, 1299709u}) {
    ASSERT_EQ(cpu_sieve_start_class(exponent, 0, SIEVE_DEPTH_MAX), sieve_start_result::ok);
    const std::vector<int> model = sieve_oracle::selected_primes(model_prime_table(), exponent, SIEVE_DEPTH_MAX);
    ASSERT_EQ(model.size(), static_cast<size_t>(SIEVE_DEPTH_MAX));
    for (int i = 0; i < SIEVE_DEPTH_MAX; i++)
      ASSERT_EQ(selected[i], model[i]) << "exponent " << exponent << " index " << i;
  }
}

// An exponent with too many factor-shaped primes among the first 200025 cannot start a
// class (the program ends on it).
TEST(CpuSievePrimes, TableExhausted) {
  ensure_setup();
  testing::internal::CaptureStdout();
  const sieve_start_result result = cpu_sieve_start_class(3u, 0, SIEVE_DEPTH_MAX);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: SIEVE_PRIMES_EXTRA is too small, contact the author!\n");
  EXPECT_EQ(result, sieve_start_result::prime_table_exhausted);
  // The next class starts as if nothing had happened.
  EXPECT_EQ(cpu_sieve_start_class(100003u, 4620000, 2000), sieve_start_result::ok);
}

TEST(CpuSieveFirstHits, KnownValuesAndEveryEntry) {
  ensure_setup();
  testing::internal::CaptureStdout();
  EXPECT_EQ(cpu_sieve_start_class(100003u, 4620000, 2000), sieve_start_result::ok);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "");                         // no failed self-check
  const int expected[] = {6, 16, 17, 8, 21, 18};  // primes 13, 17, 19, 23, 29, 31
  for (int j = 0; j < 6; j++) EXPECT_EQ(cpu_sieve_k_init()[4 + j], expected[j]) << "index " << 4 + j;

  struct Case {
    unsigned int exponent;
    uint64_t k_start;
  };
  const Case cases[] = {{100003u, 4620000},
                        {66362159u, first_class_k(66362159u, 70)},
                        {4294967291u, first_class_k(4294967291u, 95)},
                        {4294967291u, 1}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(cpu_sieve_start_class(c.exponent, c.k_start, SIEVE_DEPTH_MAX), sieve_start_result::ok);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.exponent;
    const int* primes = cpu_sieve_selected_primes();
    const int* k_init = cpu_sieve_k_init();
    for (int i = 4; i < SIEVE_DEPTH_MAX; i++) {
      const int p = primes[i];
      ASSERT_TRUE(k_init[i] >= 0 && k_init[i] < p) << "index " << i;
      ASSERT_EQ(sieve_oracle::candidate(c.exponent, c.k_start, k_init[i]) % p, 0u)
          << "exponent " << c.exponent << " index " << i;
    }
  }
}

TEST(CpuSieveFill, KnownSequences) {
  ensure_setup();
  const unsigned int sixteen[] = {4, 9, 13, 22, 24, 28, 29, 34, 40, 48, 52, 56, 57, 60, 63, 64};
  unsigned int table[16];
  ASSERT_EQ(cpu_sieve_start_class(100003u, 4620000, 2000), sieve_start_result::ok);
  cpu_sieve_fill(16, table, 2000);
  for (int j = 0; j < 16; j++) EXPECT_EQ(table[j], sixteen[j]) << j;

  const unsigned int second[] = {5, 13, 17, 21, 22, 25, 28, 29};  // relative to position 35
  ASSERT_EQ(cpu_sieve_start_class(100003u, 4620000, 2000), sieve_start_result::ok);
  cpu_sieve_fill(8, table, 2000);
  for (int j = 0; j < 8; j++) EXPECT_EQ(table[j], sixteen[j]) << j;
  EXPECT_EQ(cpu_sieve_cursor(), 35);
  cpu_sieve_fill(8, table, 2000);
  for (int j = 0; j < 8; j++) EXPECT_EQ(table[j], second[j]) << j;
}

// Survivor models, shared between the cases of one exponent and depth.
struct exponent_case {
  unsigned int exponent;
  int bit_level;  // the class is the first passing class of this bit level
};
const exponent_case kExponents[] = {{100003u, 60}, {100043u, 64}, {66362159u, 72}, {4294967291u, 92}};
void PrintTo(const exponent_case& e, std::ostream* out) { *out << "M" << e.exponent << "@2^" << e.bit_level; }

const sieve_oracle::class_model& class_model_for(unsigned int exponent, uint64_t k_start, int depth,
                                                 size_t survivors_needed) {
  static std::map<std::tuple<unsigned int, uint64_t, int>, sieve_oracle::class_model> cache;
  sieve_oracle::class_model& model = cache[{exponent, k_start, depth}];
  if (model.survivors.size() >= survivors_needed) return model;
  const std::vector<int> primes = sieve_oracle::selected_primes(model_prime_table(), exponent, depth);
  uint64_t positions = survivors_needed * 6 + 2 * SIEVE_SIZE;
  for (;;) {
    model = sieve_oracle::sieve_class(primes, exponent, k_start, depth, positions);
    if (model.survivors.size() >= survivors_needed) return model;
    positions *= 2;
  }
}

// The model's marks are confirmed by division; here its survivors are confirmed too:
// every position of a stretch at the class start and around the first block end.
TEST(SieveModel, AgreesWithTrialDivision) {
  for (const exponent_case& e : kExponents) {
    const uint64_t k_start = first_class_k(e.exponent, e.bit_level);
    for (int depth : {2000, SIEVE_DEPTH_MAX}) {
      const std::vector<int> primes = sieve_oracle::selected_primes(model_prime_table(), e.exponent, depth);
      const sieve_oracle::class_model& model = class_model_for(e.exponent, k_start, depth, 1);
      ASSERT_EQ(model.marks_wrong, 0u);
      ASSERT_GT(model.marks_checked, 0u);
      const uint64_t stretch = depth == 2000 ? 3000 : 30;
      for (uint64_t from : {uint64_t{0}, uint64_t{SIEVE_SIZE} - stretch / 2}) {
        for (uint64_t m = from; m < from + stretch; m++) {
          const bool listed = std::binary_search(model.survivors.begin(), model.survivors.end(), m);
          ASSERT_EQ(listed, sieve_oracle::survives_by_division(primes, e.exponent, k_start, depth, m))
              << "exponent " << e.exponent << " depth " << depth << " position " << m;
        }
      }
    }
  }
}

// Fills `fills` tables of `count` entries and returns the class positions they stand
// for, checking each table's order and that nothing past count is written.
std::vector<uint64_t> positions_of_fills(int count, int fills, int depth) {
  constexpr int guard = 16;
  constexpr unsigned int sentinel = 0xDEADBEEFu;
  std::vector<unsigned int> table(count + guard);
  std::vector<uint64_t> positions;
  positions.reserve(static_cast<size_t>(count) * fills);
  uint64_t call_origin = 0;  // k_call in units of CLASS_MODULUS from k_start
  for (int f = 0; f < fills; f++) {
    std::fill(table.begin(), table.end(), sentinel);
    cpu_sieve_fill(count, table.data(), depth);
    for (int j = count; j < count + guard; j++) EXPECT_EQ(table[j], sentinel) << "fill " << f << " wrote past count";
    for (int j = 0; j < count; j++) {
      if (j > 0 && table[j] <= table[j - 1]) {
        ADD_FAILURE() << "fill " << f << " entry " << j << " not increasing";
        return positions;
      }
      positions.push_back(call_origin + table[j]);
    }
    call_origin += static_cast<uint64_t>(table[count - 1]) + 1;
  }
  return positions;
}

void expect_same_positions(const std::vector<uint64_t>& got, const std::vector<uint64_t>& model,
                           const std::string& what) {
  ASSERT_LE(got.size(), model.size()) << what;
  for (size_t j = 0; j < got.size(); j++)
    ASSERT_EQ(got[j], model[j]) << what << ": survivor " << j << " (block " << model[j] / SIEVE_SIZE << ")";
}

struct fill_case {
  int count;
  int fills;  // enough to pass at least one block end
};
const fill_case kFills[] = {{1, 60000}, {33, 2000}, {34, 2000}, {4096, 40}, {131072, 3}};
void PrintTo(const fill_case& f, std::ostream* out) { *out << f.fills << "x" << f.count; }

class CpuSieveFills : public ::testing::TestWithParam<std::tuple<exponent_case, int, fill_case>> {};

TEST_P(CpuSieveFills, ConsecutiveFillsReturnExactlyTheSurvivors) {
  ensure_setup();
  const exponent_case e = std::get<0>(GetParam());
  const int depth = std::get<1>(GetParam());
  const fill_case f = std::get<2>(GetParam());
  const uint64_t k_start = first_class_k(e.exponent, e.bit_level);
  const size_t needed = static_cast<size_t>(f.count) * f.fills;
  const sieve_oracle::class_model& model = class_model_for(e.exponent, k_start, depth, needed);
  ASSERT_EQ(model.marks_wrong, 0u);

  ASSERT_EQ(cpu_sieve_start_class(e.exponent, k_start, depth), sieve_start_result::ok);
  const std::vector<uint64_t> got = positions_of_fills(f.count, f.fills, depth);
  ASSERT_EQ(got.size(), needed);
  ASSERT_GT(got.back(), static_cast<uint64_t>(SIEVE_SIZE)) << "the case must pass a block end";
  expect_same_positions(got, model.survivors,
                        "exponent " + std::to_string(e.exponent) + " depth " + std::to_string(depth) + " count " +
                            std::to_string(f.count));
}

INSTANTIATE_TEST_SUITE_P(Grid, CpuSieveFills,
                         ::testing::Combine(::testing::ValuesIn(kExponents), ::testing::Values(2000, 25000, 200000),
                                            ::testing::ValuesIn(kFills)));

// A fill that ends on the last bit of a block leaves the block used up; the next fill
// counts from the first bit of the next block.
TEST(CpuSieveFill, CountReachedOnLastBitOfBlock) {
  ensure_setup();
  const unsigned int exponent = 66362159u;
  const int depth = 25000;
  const uint64_t k_min = k_for_bit_level(exponent, 70) / CLASS_MODULUS * CLASS_MODULUS;
  bool found = false;
  for (int n = 0; n < CLASS_MODULUS && !found; n++) {
    if (!class_passes_filter(exponent, k_min, n)) continue;
    const sieve_oracle::class_model model = sieve_oracle::sieve_class(sieve_oracle::selected_primes(model_prime_table(),
                                                                                                    exponent, depth),
                                                                      exponent, k_min + n, depth, 2 * SIEVE_SIZE);
    const auto block_end = std::lower_bound(model.survivors.begin(), model.survivors.end(), SIEVE_SIZE);
    if (block_end == model.survivors.begin() || *(block_end - 1) != SIEVE_SIZE - 1) continue;
    found = true;
    const int in_block = static_cast<int>(block_end - model.survivors.begin());

    std::vector<unsigned int> table(in_block);
    ASSERT_EQ(cpu_sieve_start_class(exponent, k_min + n, depth), sieve_start_result::ok);
    cpu_sieve_fill(in_block, table.data(), depth);
    EXPECT_EQ(table[in_block - 1], static_cast<unsigned int>(SIEVE_SIZE - 1));
    EXPECT_EQ(cpu_sieve_cursor(), SIEVE_SIZE);
    cpu_sieve_fill(100, table.data(), depth);
    for (int j = 0; j < 100; j++) ASSERT_EQ(table[j], model.survivors[in_block + j] - SIEVE_SIZE) << j;
  }
  EXPECT_TRUE(found) << "no class with a survivor on the last bit of block 0";
}

// A new class resets a half-used block.
TEST(CpuSieveFill, StartClassDiscardsThePreviousBlock) {
  ensure_setup();
  const exponent_case e = kExponents[2];
  const uint64_t k_start = first_class_k(e.exponent, e.bit_level);
  std::vector<unsigned int> table(1000);
  ASSERT_EQ(cpu_sieve_start_class(e.exponent, k_start + 4620 * 7, 25000), sieve_start_result::ok);
  cpu_sieve_fill(1000, table.data(), 25000);
  ASSERT_LT(cpu_sieve_cursor(), SIEVE_SIZE);
  ASSERT_EQ(cpu_sieve_start_class(e.exponent, k_start, 25000), sieve_start_result::ok);
  const std::vector<uint64_t> got = positions_of_fills(1000, 2, 25000);
  expect_same_positions(got, class_model_for(e.exponent, k_start, 25000, 2000).survivors, "second class");
}

}  // namespace

namespace {

// Consecutive fills through two block ends against the model of the class.
void expect_fills_match_model(unsigned int exponent, uint64_t k_start, int depth, const std::string& what) {
  const int count = 4096, fills = 30;  // past two block ends
  const sieve_oracle::class_model& model = class_model_for(exponent, k_start, depth, count * fills);
  ASSERT_EQ(model.marks_wrong, 0u);
  ASSERT_EQ(cpu_sieve_start_class(exponent, k_start, depth), sieve_start_result::ok);
  const std::vector<uint64_t> got = positions_of_fills(count, fills, depth);
  ASSERT_GT(got.back(), static_cast<uint64_t>(2 * SIEVE_SIZE)) << what;
  expect_same_positions(got, model.survivors, what);
}

// The large primes go through the vector pass in whole vectors and the last few one
// by one: depths with none, one and up to fifteen primes past the last vector of
// sixteen (and of eight and four).
TEST(CpuSieveLargePrimes, DepthsAroundWholeVectors) {
  ensure_setup();
  const exponent_case e = kExponents[1];
  const uint64_t k_start = first_class_k(e.exponent, e.bit_level);
  for (int depth : {2010, 2011, 2025, 2026})
    expect_fills_match_model(e.exponent, k_start, depth, "depth " + std::to_string(depth));
}

// A large prime whose hit lands exactly on the last bit of a block or on the first bit
// of the next one: the class start is moved (within the class) until such a hit is
// the only sieve prime dividing that position, so the bit is right only if that very
// clear is right.
TEST(CpuSieveLargePrimes, HitOnTheBlockEnd) {
  ensure_setup();
  const unsigned int exponent = 66362159u;
  const int depth = 25000;
  const uint64_t k_base = first_class_k(exponent, 72);
  const std::vector<int> primes = sieve_oracle::selected_primes(model_prime_table(), exponent, depth);
  // First large prime, one hitting a block about twice, one once, one beyond the block,
  // the last ones (past the last whole vector of the depth).
  const int first_index[] = {SIEVE_SPLIT, 13000, 17000, 20000, depth - 4};
  for (int target : {SIEVE_SIZE - 1, SIEVE_SIZE}) {
    for (int from : first_index) {
      bool found = false;
      for (int n = 0; n < 200 * 8 && !found; n++) {
        const int i = from + n / 8;
        if (i >= depth) break;
        const uint64_t p = static_cast<uint64_t>(primes[i]);
        ASSERT_EQ(cpu_sieve_start_class(exponent, k_base, depth), sieve_start_result::ok);
        // Moving the class start by m positions moves every hit down by m; by another
        // n % 8 periods of p, other primes divide the position.
        const uint64_t m = (static_cast<uint64_t>(cpu_sieve_k_init()[i]) + p - static_cast<uint64_t>(target) % p) % p +
                           static_cast<uint64_t>(n % 8) * p;
        const uint64_t k_start = k_base + m * CLASS_MODULUS;
        const sieve_oracle::u128 q = sieve_oracle::candidate(exponent, k_start, target);
        ASSERT_EQ(q % p, 0u) << "prime " << p;
        int dividing = 0;
        for (int j = 4; j < depth; j++) dividing += q % static_cast<unsigned int>(primes[j]) == 0;
        if (dividing != 1) continue;
        found = true;
        expect_fills_match_model(exponent, k_start, depth,
                                 "prime " + std::to_string(p) + " on position " + std::to_string(target));
      }
      EXPECT_TRUE(found) << "no prime from index " << from << " alone on position " << target;
    }
  }
}

// The vector passes exist once per instruction set and the machine picks one: each
// set this machine can run (4, 8 or 16 lanes, or one) must give the same tables.
TEST(CpuSieveVectorPasses, EveryInstructionSetGivesTheSameTables) {
  ensure_setup();
  const exponent_case e = kExponents[2];
  const uint64_t k_start = first_class_k(e.exponent, e.bit_level);
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  ASSERT_FALSE(targets.empty());
  for (int64_t target : targets) {
    hwy::SetSupportedTargetsForTest(target);
    for (int depth : {2011, 25000})
      expect_fills_match_model(e.exponent, k_start, depth,
                               std::string(hwy::TargetName(target)) + " depth " + std::to_string(depth));
    // One small fill: the word scan's vector stores near the end of a short table.
    ASSERT_EQ(cpu_sieve_start_class(e.exponent, k_start, 2000), sieve_start_result::ok);
    const std::vector<uint64_t> got = positions_of_fills(34, 200, 2000);
    expect_same_positions(got, class_model_for(e.exponent, k_start, 2000, 34 * 200).survivors,
                          std::string(hwy::TargetName(target)) + " tables of 34");
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
