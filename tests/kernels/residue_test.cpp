// Every kernel's arithmetic against GMP: 2^p mod q for random q over the kernel's whole
// range and packed at its edges, random edge-biased exponents, through both arithmetic
// backends (the GPU's carry chains and the host's wide integers); and every known
// factor within a kernel's range must be reported. The host's residue engines (AVX-512
// IFMA; 32-bit multiplies on AVX2 and on AVX-512) over the same ranges against GMP and
// against the kernels' arithmetic.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <tuple>
#include <vector>

#include "kernel_test_support.h"
#include "kernels/barrett_residue.h"
#include "kernels/generic_residue.h"
#include "kernels/mont30_residue.h"
#include "kernels/mont52_residue.h"
#include "kernels/tf_kernels.h"
#include "core/sieve_geometry.h"

namespace {

// The residue of kernel `id` for q, exponent and the stage's bit_min, with the start
// power formed as the host forms it.
template <class A>
u128 kernel_residue(int id, u128 q, unsigned int exponent, int bit_min) {
  int low_bits, h;
  compute_start_power(exponent, bit_min, &low_bits, &h);
  const int96 q96 = int96_of(q);
  const int192 sp = start_power_int192(h);
  const int range_shift = bit_min - 63;
  switch (id) {
    case KERNEL_71BIT_MUL24: return u128_of(mul71_residue<A>(q96, exponent, low_bits, start_power_int144(h)));
    case KERNEL_75BIT_MUL32: return u128_of(mul75_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_95BIT_MUL32: return u128_of(mul95_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_BARRETT76_MUL32: return u128_of(barrett76_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_BARRETT77_MUL32: return u128_of(barrett77_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_BARRETT79_MUL32: return u128_of(barrett79_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_BARRETT87_MUL32: return u128_of(barrett87_residue<A>(q96, exponent, low_bits, sp, range_shift));
    case KERNEL_BARRETT88_MUL32: return u128_of(barrett88_residue<A>(q96, exponent, low_bits, sp, range_shift));
    case KERNEL_BARRETT92_MUL32: return u128_of(barrett92_residue<A>(q96, exponent, low_bits, sp, range_shift));
  }
  return ~u128{0};
}

bool kernel_is_factor(int id, u128 q, unsigned int exponent, int bit_min) {
  int low_bits, h;
  compute_start_power(exponent, bit_min, &low_bits, &h);
  const int96 q96 = int96_of(q);
  const int192 sp = start_power_int192(h);
  const int range_shift = bit_min - 63;
  switch (id) {
    case KERNEL_71BIT_MUL24: return mul71_is_factor(q96, exponent, low_bits, start_power_int144(h));
    case KERNEL_75BIT_MUL32: return mul75_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_95BIT_MUL32: return mul95_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_BARRETT76_MUL32: return barrett76_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_BARRETT77_MUL32: return barrett77_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_BARRETT79_MUL32: return barrett79_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_BARRETT87_MUL32: return barrett87_is_factor(q96, exponent, low_bits, sp, range_shift);
    case KERNEL_BARRETT88_MUL32: return barrett88_is_factor(q96, exponent, low_bits, sp, range_shift);
    case KERNEL_BARRETT92_MUL32: return barrett92_is_factor(q96, exponent, low_bits, sp, range_shift);
  }
  return false;
}

// A kernel and its q range: q < 2^max_bits; for Barrett kernels bit_min >= min_bit_min,
// and for the one-bit-level kernels q lies within 2^bit_min .. 2^(bit_min+1).
struct kernel_range {
  const char* name;
  int id;
  int min_bit_min;  // 0: any q from 1 up
  int max_bits;
  bool one_level;
  int samples;
};

const kernel_range kKernels[] = {
    {"zorfel_71", KERNEL_71BIT_MUL24, 0, 71, false, 120000},
    {"zorfel_75", KERNEL_75BIT_MUL32, 0, 75, false, 120000},
    {"zorfel_95", KERNEL_95BIT_MUL32, 0, 95, false, 120000},
    {"zorfel_barrett76", KERNEL_BARRETT76_MUL32, 64, 76, false, 80000},
    {"zorfel_barrett77", KERNEL_BARRETT77_MUL32, 64, 77, false, 80000},
    {"zorfel_barrett79", KERNEL_BARRETT79_MUL32, 64, 79, false, 80000},
    {"zorfel_barrett87", KERNEL_BARRETT87_MUL32, 65, 87, true, 80000},
    {"zorfel_barrett88", KERNEL_BARRETT88_MUL32, 65, 88, true, 80000},
    {"zorfel_barrett92", KERNEL_BARRETT92_MUL32, 65, 92, true, 80000},
};

void PrintTo(const kernel_range& k, std::ostream* os) { *os << k.name; }

int bit_length(u128 q) {
  int n = 0;
  for (; q != 0; q >>= 1) n++;
  return n;
}

class KernelResidue : public ::testing::TestWithParam<kernel_range> {};

// One sample: q, exponent and a bit_min the pipeline could pass for that q.
struct sample {
  u128 q;
  unsigned int exponent;
  int bit_min;
};

sample draw(const kernel_range& k, edge_random& r, int i) {
  sample s;
  s.exponent = r.exponent();
  if (k.one_level) {
    // Every accepted bit_min in turn, q inside that bit level.
    s.bit_min = k.min_bit_min + i % (k.max_bits - k.min_bit_min);
    s.q = r.odd_between(s.bit_min, s.bit_min + 1);
  } else if (k.min_bit_min > 0) {
    s.q = r.odd_between(k.min_bit_min, k.max_bits);
    const int top = bit_length(s.q) - 1;
    s.bit_min = top - static_cast<int>(r.below(static_cast<uint64_t>(top - k.min_bit_min + 1)));
  } else {
    // Any size of q from 1 up, with its edges; bit_min at or below the size of q.
    const int bits = 1 + static_cast<int>(r.below(static_cast<uint64_t>(k.max_bits)));
    s.q = r.below(4) == 0 ? r.odd_between(k.max_bits - 1, k.max_bits) : (r.with_bits(bits) | 1);
    if (r.below(200) == 0) s.q = 1;
    const int top = bit_length(s.q) - 1;
    s.bit_min = r.below(4) == 0 ? 1 : top - static_cast<int>(r.below(static_cast<uint64_t>(top < 20 ? 1 : 8)));
    if (s.bit_min < 1) s.bit_min = 1;
  }
  return s;
}

// Calls of 200 random q of the kernel's range (one exponent per call), each with the
// kernel's own residues beside them, handed to `check` until k.samples are done or ten
// failures are counted.
template <class Check>
void for_random_calls(const kernel_range& k, unsigned int seed, int* failures, Check check) {
  edge_random r(seed);
  constexpr int kCall = 200;
  for (int done = 0; done < k.samples && *failures < 10; done += kCall) {
    const unsigned int exponent = r.exponent();
    std::vector<u128> qs, kernel_results;
    for (int i = 0; i < kCall; i++) {
      const sample s = draw(k, r, done + i);
      qs.push_back(s.q);
      kernel_results.push_back(kernel_residue<arith96_chain>(k.id, s.q, exponent, s.bit_min));
    }
    check(k, exponent, qs, kernel_results, failures);
  }
}

TEST_P(KernelResidue, MatchesGmpThroughBothBackends) {
  const kernel_range& k = GetParam();
  edge_random r(1000 + k.id);
  int failures = 0;
  for (int i = 0; i < k.samples && failures < 10; i++) {
    const sample s = draw(k, r, i);
    const u128 expected = gmp_pow2_mod(s.exponent, s.q);
    const u128 wide = kernel_residue<arith96_wide>(k.id, s.q, s.exponent, s.bit_min);
    const u128 chain = kernel_residue<arith96_chain>(k.id, s.q, s.exponent, s.bit_min);
    if (wide != expected || chain != expected) {
      failures++;
      ADD_FAILURE() << k.name << ": q=" << hex128(s.q) << " exponent=" << s.exponent << " bit_min=" << s.bit_min
                    << " expected " << hex128(expected) << ", wide " << hex128(wide) << ", chain " << hex128(chain);
    }
  }
}

// q = 2kp + 1 from the known-factor table: every one inside the kernel's range (as a
// one-level stage bit_level .. bit_level+1) must be reported, by both backends.
TEST_P(KernelResidue, ReportsKnownFactors) {
  const kernel_range& k = GetParam();
  const std::vector<known_factor> table = read_known_factors();
  ASSERT_FALSE(table.empty()) << "known-factors.tsv not found";
  int tested = 0, failures = 0;
  for (const known_factor& f : table) {
    const int bit_min = f.bit_level, bit_max = f.bit_level + 1;
    if (bit_max > k.max_bits || bit_min < k.min_bit_min) continue;
    const u128 q = u128{2} * f.k * f.exponent + 1;
    tested++;
    const bool reported = kernel_is_factor(k.id, q, f.exponent, bit_min);
    const u128 chain = kernel_residue<arith96_chain>(k.id, q, f.exponent, bit_min);
    if (!reported || chain != 1) {
      if (++failures <= 10)
        ADD_FAILURE() << k.name << " misses q=" << hex128(q) << " (exponent " << f.exponent << ", k " << f.k
                      << ", bit level " << f.bit_level << "), chain residue " << hex128(chain);
    }
  }
  EXPECT_GT(tested, 0);
  EXPECT_EQ(failures, 0) << "of " << tested;
}

// Neighbours of known factors (q + 2kp steps) are not reported: the comparison is
// against exactly 1.
TEST_P(KernelResidue, NeighboursOfKnownFactorsAreNotReported) {
  const kernel_range& k = GetParam();
  const std::vector<known_factor> table = read_known_factors();
  int failures = 0;
  for (const known_factor& f : table) {
    if (f.bit_level + 1 > k.max_bits || f.bit_level < k.min_bit_min) continue;
    for (uint64_t dk : {uint64_t{1}, uint64_t{CLASS_MODULUS}}) {
      const u128 q = u128{2} * (f.k + dk) * f.exponent + 1;
      if (bit_length(q) - 1 != f.bit_level) continue;
      const bool expected = gmp_pow2_mod(f.exponent, q) == 1;
      if (kernel_is_factor(k.id, q, f.exponent, f.bit_level) != expected && ++failures <= 10)
        ADD_FAILURE() << k.name << ": q=" << hex128(q) << " exponent " << f.exponent;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelResidue, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<kernel_range>& info) { return info.param.name; });

// The engine over a kernel's range; it runs only where the CPU has AVX-512 IFMA.
class EngineResidue : public ::testing::TestWithParam<kernel_range> {
 protected:
  void SetUp() override {
    if (!mont52_engine_available())
      GTEST_SKIP() << "this CPU has no AVX-512 IFMA: the residue engine does not run here";
  }
};

// Runs the engine on qs with both squarings; any difference from GMP, from the other
// squaring or (where given) from the kernel's GPU arithmetic is a failure.
void check_engine(const kernel_range& k, unsigned int exponent, const std::vector<u128>& qs,
                  const std::vector<u128>& kernel_results, int* failures) {
  std::vector<int96> q96(qs.size()), by_size(qs.size()), full(qs.size());
  for (size_t i = 0; i < qs.size(); i++) q96[i] = int96_of(qs[i]);
  const unsigned int n = static_cast<unsigned int>(qs.size());
  mont52_pow2_mod(exponent, q96.data(), by_size.data(), n, mont52_squaring::by_size);
  mont52_pow2_mod(exponent, q96.data(), full.data(), n, mont52_squaring::full);
  for (size_t i = 0; i < qs.size(); i++) {
    const u128 expected = gmp_pow2_mod(exponent, qs[i]);
    const bool kernel_differs = !kernel_results.empty() && kernel_results[i] != u128_of(by_size[i]);
    if ((u128_of(by_size[i]) != expected || u128_of(full[i]) != expected || kernel_differs) && ++*failures <= 10)
      ADD_FAILURE() << k.name << ": q=" << hex128(qs[i]) << " exponent=" << exponent << " expected " << hex128(expected)
                    << ", engine " << hex128(u128_of(by_size[i])) << ", full squaring " << hex128(u128_of(full[i]))
                    << (kernel_results.empty() ? std::string() : ", kernel " + hex128(kernel_results[i]));
  }
}

// Random q of the kernel's range, one exponent per call of 200 candidates (three whole
// groups and a part), sizes mixed within a group as the draw gives them.
TEST_P(EngineResidue, MatchesGmpAndTheKernelsArithmetic) {
  const kernel_range& k = GetParam();
  int failures = 0;
  for_random_calls(k, 5000 + k.id, &failures, check_engine);
}

// The edges: the first q above 2^64, the last below the kernel's top, the limb boundary
// of the engine at 2^52, q whose low limb is 1 or all ones, the narrow squaring's limit
// 2^76 (a group with one q above it takes the full one), R = 2^104 congruent to 1
// (q = 2^52 +- 1), small q; every one in the kernel's range, all in one call.
TEST_P(EngineResidue, MatchesGmpAtTheEdges) {
  const kernel_range& k = GetParam();
  const u128 p52 = pow2_u128(52), p64 = pow2_u128(64), p76 = pow2_u128(76);
  const u128 candidates[] = {1,
                             3,
                             pow2_u128(26) + 1,
                             p52 - 1,
                             p52 + 1,
                             p52 + 3,
                             2 * p52 - 1,
                             3 * p52 + 1,
                             p64 - 1,
                             p64 + 1,
                             p64 + p52 - 1,
                             p64 + 2 * p52 + 1,
                             p76 - 1,
                             p76 + 1,
                             pow2_u128(k.max_bits) - 1,
                             pow2_u128(k.max_bits) - 3,
                             pow2_u128(k.max_bits) - p52 + 1,
                             pow2_u128(k.max_bits - 1) + 1,
                             pow2_u128(k.max_bits) - 2 * p64 - 1};
  std::vector<u128> qs;
  for (u128 q : candidates)
    if (q < pow2_u128(k.max_bits) && (k.min_bit_min == 0 || q > pow2_u128(k.min_bit_min))) qs.push_back(q);
  ASSERT_GE(qs.size(), 4u);
  int failures = 0;
  for (unsigned int exponent : {1u, 2u, 52u, 103u, 104u, 105u, 100003u, 66362159u, 0xFFFFFFFBu, 0x80000001u})
    check_engine(k, exponent, qs, {}, &failures);
  EXPECT_EQ(failures, 0);
}

// Every known factor in the kernel's range has the residue 1, one call per table line
// with the factor among its neighbours q + 2p CLASS_MODULUS j.
TEST_P(EngineResidue, FindsKnownFactors) {
  const kernel_range& k = GetParam();
  const std::vector<known_factor> table = read_known_factors();
  ASSERT_FALSE(table.empty()) << "known-factors.tsv not found";
  int tested = 0, failures = 0;
  for (const known_factor& f : table) {
    if (f.bit_level + 1 > k.max_bits || f.bit_level < k.min_bit_min) continue;
    const u128 q = u128{2} * f.k * f.exponent + 1;
    std::vector<u128> qs;
    for (uint64_t j = 0; j < 70; j++) qs.push_back(q + u128{2} * f.exponent * CLASS_MODULUS * j);
    tested++;
    check_engine(k, f.exponent, qs, {}, &failures);
    std::vector<int96> residue(1);
    const int96 q96 = int96_of(q);
    mont52_pow2_mod(f.exponent, &q96, residue.data(), 1);
    if (u128_of(residue[0]) != 1 && ++failures <= 10)
      ADD_FAILURE() << k.name << " misses q=" << hex128(q) << " (exponent " << f.exponent << ")";
  }
  EXPECT_GT(tested, 0);
  EXPECT_EQ(failures, 0) << "of " << tested;
}

INSTANTIATE_TEST_SUITE_P(AllKernels, EngineResidue, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<kernel_range>& info) { return info.param.name; });

// The engine with 32-bit multiplies over a kernel's range, on one instruction set: the
// test makes Highway's dispatch pick that target, and skips where the CPU lacks it.
struct engine32_target {
  const char* name;
  int64_t target;
};
const engine32_target kEngine32Targets[] = {{"AVX2", HWY_AVX2}, {"AVX512", HWY_AVX3}};

class Engine32Residue : public ::testing::TestWithParam<std::tuple<kernel_range, engine32_target>> {
 protected:
  void SetUp() override {
    const engine32_target& t = std::get<1>(GetParam());
    if ((hwy::SupportedTargets() & t.target) == 0) GTEST_SKIP() << "this CPU has no " << t.name;
    hwy::SetSupportedTargetsForTest(t.target);
    ASSERT_TRUE(mont30_engine_available());
    ASSERT_STREQ(mont30_engine_target(), t.target == HWY_AVX2 ? "AVX2" : "AVX-512");
  }
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
  const kernel_range& kernel() const { return std::get<0>(GetParam()); }
};

// Runs the engine on qs; any difference from GMP or (where given) from the kernel's GPU
// arithmetic is a failure.
void check_engine32(const kernel_range& k, unsigned int exponent, const std::vector<u128>& qs,
                    const std::vector<u128>& kernel_results, int* failures) {
  std::vector<int96> q96(qs.size()), residues(qs.size());
  for (size_t i = 0; i < qs.size(); i++) q96[i] = int96_of(qs[i]);
  mont30_pow2_mod(exponent, q96.data(), residues.data(), static_cast<unsigned int>(qs.size()));
  for (size_t i = 0; i < qs.size(); i++) {
    const u128 expected = gmp_pow2_mod(exponent, qs[i]);
    const bool kernel_differs = !kernel_results.empty() && kernel_results[i] != u128_of(residues[i]);
    if ((u128_of(residues[i]) != expected || kernel_differs) && ++*failures <= 10)
      ADD_FAILURE() << k.name << ": q=" << hex128(qs[i]) << " exponent=" << exponent << " expected " << hex128(expected)
                    << ", engine " << hex128(u128_of(residues[i]))
                    << (kernel_results.empty() ? std::string() : ", kernel " + hex128(kernel_results[i]));
  }
}

// Random q of the kernel's range, one exponent per call of 200 candidates (several whole
// groups and a part on either target), sizes mixed within a group as the draw gives them.
TEST_P(Engine32Residue, MatchesGmpAndTheKernelsArithmetic) {
  const kernel_range& k = kernel();
  int failures = 0;
  for_random_calls(k, 7000 + k.id, &failures, check_engine32);
}

// The edges of the 30-bit limb form: q at the limb boundaries 2^30, 2^60 and 2^90, at the
// end of three limbs (2^87: a group with one q above it takes four), with limbs of all
// ones or one; the first q above 2^64, the last below the kernel's top, small q. Each
// alone and all in one call (a group mixes their sizes and the start power begins below
// the least of them).
TEST_P(Engine32Residue, MatchesGmpAtTheEdges) {
  const kernel_range& k = kernel();
  const u128 p30 = pow2_u128(30), p60 = pow2_u128(60), p64 = pow2_u128(64), p87 = pow2_u128(87), p90 = pow2_u128(90);
  const u128 candidates[] = {1,
                             3,
                             p30 - 1,
                             p30 + 1,
                             2 * p30 + 1,
                             p60 - 1,
                             p60 + 1,
                             p60 + p30 - 1,
                             p64 - 1,
                             p64 + 1,
                             p64 + p30 + 1,
                             p87 - 1,
                             p87 - p30 - 1,
                             p87 + 1,
                             p90 - 1,
                             p90 + 1,
                             p90 + p60 - 1,
                             pow2_u128(k.max_bits) - 1,
                             pow2_u128(k.max_bits) - 3,
                             pow2_u128(k.max_bits) - p30 + 1,
                             pow2_u128(k.max_bits - 1) + 1,
                             pow2_u128(k.max_bits) - 2 * p64 - 1};
  std::vector<u128> qs;
  for (u128 q : candidates)
    if (q < pow2_u128(k.max_bits) && (k.min_bit_min == 0 || q > pow2_u128(k.min_bit_min))) qs.push_back(q);
  ASSERT_GE(qs.size(), 4u);
  int failures = 0;
  for (unsigned int exponent : {1u, 2u, 30u, 89u, 90u, 91u, 119u, 120u, 100003u, 66362159u, 0xFFFFFFFBu, 0x80000001u}) {
    check_engine32(k, exponent, qs, {}, &failures);
    for (u128 q : qs) check_engine32(k, exponent, {q}, {}, &failures);
  }
  EXPECT_EQ(failures, 0);
}

// Every known factor in the kernel's range has the residue 1, one call per table line
// with the factor among its neighbours q + 2p CLASS_MODULUS j, and alone.
TEST_P(Engine32Residue, FindsKnownFactors) {
  const kernel_range& k = kernel();
  const std::vector<known_factor> table = read_known_factors();
  ASSERT_FALSE(table.empty()) << "known-factors.tsv not found";
  int tested = 0, failures = 0;
  for (const known_factor& f : table) {
    if (f.bit_level + 1 > k.max_bits || f.bit_level < k.min_bit_min) continue;
    const u128 q = u128{2} * f.k * f.exponent + 1;
    std::vector<u128> qs;
    for (uint64_t j = 0; j < 70; j++) qs.push_back(q + u128{2} * f.exponent * CLASS_MODULUS * j);
    tested++;
    check_engine32(k, f.exponent, qs, {}, &failures);
    int96 residue;
    const int96 q96 = int96_of(q);
    mont30_pow2_mod(f.exponent, &q96, &residue, 1);
    if (u128_of(residue) != 1 && ++failures <= 10)
      ADD_FAILURE() << k.name << " misses q=" << hex128(q) << " (exponent " << f.exponent << ")";
  }
  EXPECT_GT(tested, 0);
  EXPECT_EQ(failures, 0) << "of " << tested;
}

INSTANTIATE_TEST_SUITE_P(AllKernels, Engine32Residue,
                         ::testing::Combine(::testing::ValuesIn(kKernels), ::testing::ValuesIn(kEngine32Targets)),
                         [](const ::testing::TestParamInfo<std::tuple<kernel_range, engine32_target>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
