// The witness region through real launches of every kernel, on the GPU's own code path
// (lanes off: one thread per call, as the GPU runs it), the GPU arithmetic in lanes and
// both residue engines: the count equals GMP's count of candidates whose residue is
// 1 mod 2^t, the slots hold exactly those candidates (all of them while they fit), the
// factor among them, and the result buffer is what it is without witnesses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "core/cuda.h"
#include "core/launch_geometry.h"
#include "core/result_layout.h"
#include "core/sieve_geometry.h"
#include "core/witness_layout.h"
#include "hostcuda/launch_host.h"
#include "kernels/host_arithmetic.h"
#include "kernels/mont30_residue.h"
#include "kernels/kernel_table.h"
#include "kernels/mont52_residue.h"
#include "kernels/tf_kernels.h"

namespace {

enum class arithmetic { gpu_scalar, gpu_lanes, engine, engine32 };

// A known factor in the kernel's range as a one-level stage, with room below its k.
known_factor factor_for(int id) {
  const std::vector<known_factor> mine = known_factors_for(id);
  if (!mine.empty()) return mine.front();
  ADD_FAILURE() << "no known factor for " << kernel_name_text(id);
  return known_factor{0, 0, 0};
}

struct launch_outcome {
  std::vector<unsigned int> results;  // the result buffer
  unsigned int witness_count = 0;     // word 0 of the region
  std::vector<u128> stored;           // the slots in use, sorted
  std::set<u128> gmp_witnesses;       // GMP's, over the candidates tested
  unsigned int gmp_count = 0;         // with repeats, as the kernel counts
};

// One launch of kernel id over the candidates k_origin + offset * 4620 (a table, or the
// set bits of a sieve), witness bits t (0: no region at all); with `half_range` the
// sink's range ends at the median candidate.
launch_outcome launch(int id, const known_factor& f, int t, unsigned int seed, bool half_range = false) {
  const bool table = kernel_info_of(id)->sieve == SIEVED_ON_CPU;
  std::mt19937 random(seed);
  std::vector<unsigned int> words;
  std::vector<uint64_t> offsets;
  uint64_t k_origin = 0;
  if (table) {
    words = table_with_factor_at({static_cast<unsigned int>(random() % kTableSize)});
    k_origin = f.k - uint64_t{kTableFactorOffset} * kModulus;
    offsets.assign(words.begin(), words.end());
  } else {
    words = random_sieve_words(random);
    const unsigned int factor_bit = random() % kSieveBits;
    words[factor_bit / 32] |= 1u << (factor_bit % 32);
    k_origin = f.k - uint64_t{factor_bit} * kModulus;
    offsets = set_bits_of(words);
  }
  unsigned int *d_words = nullptr, *d_res = nullptr, *d_witnesses = nullptr;
  EXPECT_EQ(cudaMalloc(&d_words, words.size() * 4), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&d_res, RESULT_BYTES), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&d_witnesses, WITNESS_BYTES), cudaSuccess);
  cudaMemcpy(d_words, words.data(), words.size() * 4, cudaMemcpyHostToDevice);
  cudaMemset(d_res, 0, RESULT_BYTES);
  cudaMemset(d_witnesses, 0, WITNESS_BYTES);
  std::vector<u128> candidates;
  for (uint64_t e : offsets) candidates.push_back(u128{2} * (k_origin + e * kModulus) * f.exponent + 1);
  std::vector<u128> sorted = candidates;
  std::sort(sorted.begin(), sorted.end());
  const u128 end = half_range ? sorted[sorted.size() / 2] : u128{1} << 96;
  tf_kernel_args args = kernel_args_for(f, k_origin, d_res);
  args.witnesses = witness_sink_for(t > 0 ? d_witnesses : nullptr, t,
                                    half_range ? int96_of(end) : witness_range_end(96));
  if (table)
    EXPECT_EQ(launch_cpu_sieve_kernel(id, nullptr, kTableBlocks, &args, d_words), 0);
  else
    EXPECT_EQ(launch_gpu_sieve_kernel(id, kSieveBlocks, 1024, &args, d_words, kBitsPerBlock), 0);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);

  launch_outcome out;
  out.results.resize(RESULT_WORDS);
  cudaMemcpy(out.results.data(), d_res, RESULT_BYTES, cudaMemcpyDeviceToHost);
  std::vector<unsigned int> region(WITNESS_WORDS);
  cudaMemcpy(region.data(), d_witnesses, WITNESS_BYTES, cudaMemcpyDeviceToHost);
  out.witness_count = region[0];
  for (int n = 0; n < std::min<int>(region[0], WITNESS_SLOTS); n++)
    out.stored.push_back(u128_of(witness_region_entry(region.data(), n)));
  std::sort(out.stored.begin(), out.stored.end());
  const u128 mask = t > 0 ? (u128{1} << t) - 1 : 0;
  for (u128 q : candidates) {
    if (t > 0 && q < end && (gmp_pow2_mod(f.exponent, q) & mask) == 1) {
      out.gmp_witnesses.insert(q);
      out.gmp_count++;
    }
  }
  cudaFree(d_words);
  cudaFree(d_res);
  cudaFree(d_witnesses);
  return out;
}

struct WitnessCase {
  int id;
  arithmetic how;
};
std::string case_name(const testing::TestParamInfo<WitnessCase>& info) {
  const char* how[] = {"scalar", "lanes", "engine", "engine32"};
  std::string name = kernel_name_text(info.param.id);
  return name + "_" + how[static_cast<int>(info.param.how)];
}

class WitnessRegion : public testing::TestWithParam<WitnessCase> {
 protected:
  void SetUp() override {
    if (GetParam().how == arithmetic::engine && !mont52_engine_available())
      GTEST_SKIP() << "this CPU has no AVX-512 IFMA: the residue engine does not run here";
    if (GetParam().how == arithmetic::engine32 && !mont30_engine_available())
      GTEST_SKIP() << "this CPU has no AVX2: the engine with 32-bit multiplies does not run here";
    set_host_arithmetic(GetParam().how == arithmetic::engine     ? host_arithmetic::engine
                        : GetParam().how == arithmetic::engine32 ? host_arithmetic::engine32
                                                                 : host_arithmetic::gpu);
    hostcuda::set_lanes_enabled(GetParam().how != arithmetic::gpu_scalar);
  }
  void TearDown() override {
    hostcuda::set_lanes_enabled(true);
    set_host_arithmetic(host_arithmetic::gpu);
  }
};

TEST_P(WitnessRegion, RecordsExactlyTheWitnessesGmpFinds) {
  const int id = GetParam().id;
  const known_factor f = factor_for(id);
  const u128 factor = u128{2} * f.k * f.exponent + 1;
  const launch_outcome none = launch(id, f, 0, 7);
  // t = 5: a few dozen witnesses, all stored; t = 2: more than the slots hold; t = 40:
  // the mask reaches into the second word, and only the factor is left; t = 3 with the
  // range ending at the median candidate: the half below it.
  for (int t : {5, 2, 40, -3}) {
    const bool half_range = t < 0;
    t = half_range ? -t : t;
    SCOPED_TRACE("witness bits " + std::to_string(t) + (half_range ? ", half the range" : ""));
    const launch_outcome got = launch(id, f, t, 7, half_range);
    EXPECT_EQ(got.results, none.results) << "the result buffer changed with witnesses kept";
    EXPECT_EQ(got.witness_count, got.gmp_count);
    EXPECT_TRUE(std::adjacent_find(got.stored.begin(), got.stored.end()) == got.stored.end()) << "a witness twice";
    for (u128 q : got.stored) EXPECT_EQ(got.gmp_witnesses.count(q), 1u) << hex128(q) << " is no witness";
    if (got.gmp_count <= static_cast<unsigned int>(WITNESS_SLOTS)) {
      EXPECT_EQ(std::set<u128>(got.stored.begin(), got.stored.end()), got.gmp_witnesses);
      if (!half_range || got.gmp_witnesses.count(factor) == 1)
        EXPECT_TRUE(std::binary_search(got.stored.begin(), got.stored.end(), factor)) << "the factor is no witness";
    } else {
      EXPECT_EQ(got.stored.size(), static_cast<size_t>(WITNESS_SLOTS));
    }
    if (t == 5) EXPECT_GT(got.gmp_count, 5u);
    if (t == 2) EXPECT_GT(got.gmp_count, static_cast<unsigned int>(WITNESS_SLOTS));
    if (half_range) EXPECT_GT(got.gmp_count, 5u);
  }
  EXPECT_EQ(none.witness_count, 0u) << "a kernel without a region wrote one";
}

std::vector<WitnessCase> all_cases() {
  std::vector<WitnessCase> cases;
  for (arithmetic how : {arithmetic::gpu_scalar, arithmetic::gpu_lanes, arithmetic::engine, arithmetic::engine32})
    for (int id = 1; id <= KERNEL_ID_MAX; id++) cases.push_back({id, how});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(EveryKernel, WitnessRegion, testing::ValuesIn(all_cases()), case_name);

// The sink's test on crafted residue words: the mask covers exactly t bits, in both words.
TEST(WitnessSink, MatchesTheLowBitsOnly) {
  unsigned int region[WITNESS_WORDS] = {};
  struct word_case {
    int t;
    unsigned int r0, r1;
    bool witness;
  } cases[] = {
      {1, 1u, 0u, true},
      {1, 3u, 0xFFFFFFFFu, true},
      {1, 2u, 0u, false},
      {5, 33u, 7u, true},
      {5, 17u, 0u, false},
      {32, 1u, 0xFFFFFFFFu, true},
      {33, 1u, 2u, true},
      {33, 1u, 1u, false},
      {40, 1u, 0x100u, true},
      {40, 1u, 0x80u, false},
      {63, 1u, 0x80000000u, true},
      {63, 1u, 0x40000000u, false},
      {63, 0x80000001u, 0u, false},
  };
  for (const word_case& c : cases)
    EXPECT_EQ(witness_residue_matches(witness_sink_for(region, c.t, witness_range_end(96)), c.r0, c.r1), c.witness)
        << "t " << c.t << " words " << c.r0 << " " << c.r1;
  // Off: not even a factor's residue.
  const int96 all = witness_range_end(96);
  EXPECT_FALSE(witness_residue_matches(WITNESS_SINK_OFF, 1u, 0u));
  EXPECT_FALSE(witness_residue_matches(witness_sink_for(nullptr, 5, all), 1u, 0u));
  EXPECT_FALSE(witness_residue_matches(witness_sink_for(region, 0, all), 1u, 0u));
  EXPECT_FALSE(witness_residue_matches(witness_sink_for(region, 64, all), 1u, 0u));
  // The range: below 2^b, word by word.
  const witness_sink to_2_65 = witness_sink_for(region, 5, witness_range_end(65));
  EXPECT_TRUE(witness_in_range(to_2_65, int96{~0u, ~0u, 1u}));
  EXPECT_FALSE(witness_in_range(to_2_65, int96{0u, 0u, 2u}));
  EXPECT_TRUE(witness_in_range(witness_sink_for(region, 5, witness_range_end(40)), int96{~0u, 0xFFu, 0u}));
  EXPECT_FALSE(witness_in_range(witness_sink_for(region, 5, witness_range_end(40)), int96{0u, 0x100u, 0u}));
  EXPECT_TRUE(witness_in_range(witness_sink_for(region, 5, witness_range_end(31)), int96{0x7FFFFFFFu, 0u, 0u}));
  EXPECT_FALSE(witness_in_range(witness_sink_for(region, 5, witness_range_end(31)), int96{0x80000000u, 0u, 0u}));
  EXPECT_TRUE(witness_in_range(witness_sink_for(region, 5, all), int96{~0u, ~0u, 0x7FFFFFFFu}));
}

}  // namespace
