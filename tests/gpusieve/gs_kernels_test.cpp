// The GPU-sieve test kernels through real launches: exactly the candidates whose bits
// are set are tested, known factors among them are reported, cleared bits never are.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/lane_targets.h"
#include "driver/krange.h"
#include "kernels/kernel_table.h"
#include "gpusieve/pipeline_gs.h"
#include "kernels/tf_kernels.h"
#include "core/cuda.h"
#include "hostcuda/block_phases_host.h"
#include "hostcuda/launch_host.h"
#include "hostcuda/check_modes.h"
#include "selftest/selftest_cases.h"

namespace {

constexpr unsigned int kBitsPerBlock = 16384;
constexpr unsigned int kBlocks = 3;
constexpr unsigned int kBits = kBitsPerBlock * kBlocks;

// A test case of the table that kernel id covers as a single-level stage.
const selftest_case_t* case_for(int kernel_id) {
  for (int i = 0; i < selftest_case_count; i++) {
    const selftest_case_t& c = selftest_cases[i];
    if (c.k > 4620ull * kBits && kernel_covers(kernel_id, c.bit_level, c.bit_level + 1, true)) return &c;
  }
  return nullptr;
}

struct launch_outcome {
  unsigned int count;
  std::vector<unsigned int> words;
};

// Runs kernel_id over a bit array in which candidate `factor_bit` stands for the known
// factor of c; other set bits are random. Returns the result buffer.
launch_outcome run(int kernel_id, const selftest_case_t& c, const std::vector<unsigned int>& bits,
                   unsigned int factor_bit, size_t share = gs_shared_share(82486, kBitsPerBlock)) {
  tf_kernel_args args;
  args.exponent = c.exponent;
  args.bit_min = c.bit_level;
  args.k_origin = c.k - 4620ull * factor_bit;
  compute_start_power(c.exponent, c.bit_level, &args.low_bits, &args.start_power_exp);
  unsigned int* d_words = nullptr;
  unsigned int* d_res = nullptr;
  EXPECT_EQ(cudaMalloc(&d_words, bits.size() * 4), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&d_res, RESULT_BYTES), cudaSuccess);
  cudaMemcpy(d_words, bits.data(), bits.size() * 4, cudaMemcpyHostToDevice);
  cudaMemset(d_res, 0, RESULT_BYTES);
  args.d_results = d_res;
  EXPECT_EQ(launch_gpu_sieve_kernel(kernel_id, kBlocks, share, &args, d_words, kBitsPerBlock), 0);
  EXPECT_EQ(cudaThreadSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  launch_outcome out;
  out.words.resize(RESULT_WORDS);
  cudaMemcpy(out.words.data(), d_res, RESULT_BYTES, cudaMemcpyDeviceToHost);
  out.count = out.words[0];
  cudaFree(d_words);
  cudaFree(d_res);
  return out;
}

class GsKernel : public testing::TestWithParam<int> {};

TEST_P(GsKernel, ReportsTheKnownFactorOnlyWhenItsBitIsSet) {
  const int id = GetParam();
  const selftest_case_t* c = case_for(id);
  ASSERT_NE(c, nullptr) << "no table case for kernel " << id;
  std::mt19937 random(static_cast<unsigned int>(id));
  std::vector<unsigned int> bits(kBits / 32);
  for (auto& w : bits) w = random() & random();  // about a quarter of the bits, as after sieving
  // the factor in the last block, in a word that also holds other survivors
  const unsigned int factor_bit = kBits - 700;
  bits[factor_bit / 32] |= 1u << (factor_bit % 32);

  launch_outcome found = run(id, *c, bits, factor_bit);
  ASSERT_EQ(found.count, 1u) << kernel_name_text(id) << " M" << c->exponent;
  const unsigned __int128 q = static_cast<unsigned __int128>(c->k) * c->exponent * 2 + 1;
  EXPECT_EQ(found.words[1], static_cast<unsigned int>(q >> 64));
  EXPECT_EQ(found.words[2], static_cast<unsigned int>(q >> 32));
  EXPECT_EQ(found.words[3], static_cast<unsigned int>(q));

  bits[factor_bit / 32] &= ~(1u << (factor_bit % 32));
  EXPECT_EQ(run(id, *c, bits, factor_bit).count, 0u) << "a cleared bit was tested by " << kernel_name_text(id);
}

// The check modes of the host runtime (shuffled thread and block order, the strict
// checks with the per-thread listing): every word of the result buffer equals the
// ordered run's, with a list of one round and a share of 64 bytes that takes many.
TEST_P(GsKernel, EveryCheckModeGivesTheWordsOfTheOrderedRun) {
  const int id = GetParam();
  const selftest_case_t* c = case_for(id);
  ASSERT_NE(c, nullptr);
  std::mt19937 random(static_cast<unsigned int>(id) + 100);
  std::vector<unsigned int> bits(kBits / 32);
  for (auto& w : bits) w = random() & random() & random();
  const unsigned int factor_bit = kBitsPerBlock + 777;
  bits[factor_bit / 32] |= 1u << (factor_bit % 32);
  struct mode {
    uint64_t shuffle_seed;  // 0: in order
    bool strict;
  };
  for (size_t share : {size_t{64}, static_cast<size_t>(gs_shared_share(82486, kBitsPerBlock))}) {
    const launch_outcome ordered = run(id, *c, bits, factor_bit, share);
    ASSERT_EQ(ordered.count, 1u);
    for (const mode m : {mode{1, false}, mode{2, false}, mode{0, true}, mode{3, true}}) {
      hostcuda::set_shuffle_order(m.shuffle_seed != 0, m.shuffle_seed);
      hostcuda::set_strict_checks(m.strict);
      const launch_outcome got = run(id, *c, bits, factor_bit, share);
      hostcuda::set_shuffle_order(false, 0);
      hostcuda::set_strict_checks(false);
      EXPECT_EQ(got.words, ordered.words) << kernel_name_text(id) << " share " << share << " shuffle seed "
                                          << m.shuffle_seed << (m.strict ? ", strict" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllGpuSieveKernels, GsKernel, testing::Range(10, 18));

TEST(GsKernel, EverySetBitIsTestedOnceEvenWhenTheListOverflows) {
  // All bits set: more survivors per block than the smallest list holds, so the block
  // works in rounds; the factor sits in the last round of its block.
  const selftest_case_t* c = case_for(KERNEL_BARRETT76_MUL32_GS);
  ASSERT_NE(c, nullptr);
  std::vector<unsigned int> bits(kBits / 32, 0xFFFFFFFFu);
  const unsigned int factor_bit = kBitsPerBlock + kBitsPerBlock - 3;
  launch_outcome found = run(KERNEL_BARRETT76_MUL32_GS, *c, bits, factor_bit);
  EXPECT_EQ(found.count, 1u);
}

// The survivor listing runs in phases on the host; run as fibers with barriers between
// the phases, as on a GPU, it must give the same result, for lists that take one round
// and lists that take hundreds (a share of a few bytes).
TEST(GsKernel, PhasesAndFibersAgreeForEveryListSize) {
  const selftest_case_t* c = case_for(KERNEL_BARRETT77_MUL32_GS);
  ASSERT_NE(c, nullptr);
  std::mt19937 random(77);
  std::vector<unsigned int> bits(kBits / 32);
  for (auto& w : bits) w = random() & random();
  const unsigned int factor_bit = kBitsPerBlock + 5000;
  bits[factor_bit / 32] |= 1u << (factor_bit % 32);
  for (size_t share :
       {size_t{2}, size_t{64}, size_t{2000}, static_cast<size_t>(gs_shared_share(82486, kBitsPerBlock))}) {
    hostcuda::set_phases_as_fibers(true);
    const launch_outcome fibers = run(KERNEL_BARRETT77_MUL32_GS, *c, bits, factor_bit, share);
    hostcuda::set_phases_as_fibers(false);
    const launch_outcome phases = run(KERNEL_BARRETT77_MUL32_GS, *c, bits, factor_bit, share);
    EXPECT_EQ(phases.count, 1u) << "share " << share;
    EXPECT_EQ(phases.words, fibers.words) << "share " << share;
  }
}

// On the host a round's list is tested by the counterpart's body in lanes: a factor in
// any list position, in full and in partial groups, is found with lanes on and off.
TEST(GsKernel, ListTestFindsTheFactorInEveryPositionWithLanesOnAndOff) {
  constexpr unsigned int kSurvivors = 75;  // two full groups of 32 lanes (or more of 8/16) and a partial one
  for (int id : {KERNEL_BARRETT76_MUL32_GS, KERNEL_95BIT_MUL32_GS, KERNEL_BARRETT92_MUL32_GS}) {
    const selftest_case_t* c = case_for(id);
    ASSERT_NE(c, nullptr);
    for (bool lanes : {true, false}) {
      hostcuda::set_lanes_enabled(lanes);
      for (unsigned int rank : {0u, 1u, 7u, 8u, 15u, 16u, 31u, 32u, 63u, 64u, 74u}) {
        std::vector<unsigned int> bits(kBits / 32, 0u);
        for (unsigned int i = 0; i < kSurvivors; i++) {
          const unsigned int bit = kBitsPerBlock + 3 * i;
          bits[bit / 32] |= 1u << (bit % 32);
        }
        const launch_outcome found = run(id, *c, bits, kBitsPerBlock + 3 * rank);
        EXPECT_EQ(found.count, 1u) << kernel_name_text(id) << " rank " << rank << (lanes ? " lanes" : " one by one");
      }
    }
    hostcuda::set_lanes_enabled(true);
  }
}

// On the host a block's list is built in vector lanes: on every instruction set this
// build has and this CPU runs, a factor at any bit of a word (the vectors take 4, 8 or
// 16 bits at a time) among random survivors is found, and once.
TEST(GsKernel, ListInLanesHoldsEverySurvivorOnEveryTarget) {
  const selftest_case_t* c = case_for(KERNEL_BARRETT76_MUL32_GS);
  ASSERT_NE(c, nullptr);
  std::mt19937 random(76);
  std::vector<unsigned int> bits(kBits / 32);
  for (auto& w : bits) w = random() & random();
  const int tried = for_each_lane_target([&](int64_t target) {
    for (unsigned int at : {0u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 5001u, kBitsPerBlock - 1}) {
      const unsigned int factor_bit = kBitsPerBlock + at;
      std::vector<unsigned int> with_factor = bits;
      with_factor[factor_bit / 32] |= 1u << (factor_bit % 32);
      const launch_outcome found = run(KERNEL_BARRETT76_MUL32_GS, *c, with_factor, factor_bit);
      EXPECT_EQ(found.count, 1u) << hwy::TargetName(target) << " bit " << at;
    }
  });
  EXPECT_GE(tried, 2);
}

TEST(GsPipeline, SharedMemoryShareSteps) {
  struct {
    int primes, process_size, share;
  } cases[] = {
      {82486, 16384, 14417}, {54, 32768, 65536},  {309, 8192, 16384},  {310, 8192, 12451},  {1845, 8192, 12451},
      {1846, 8192, 9830},    {21813, 8192, 9830}, {21814, 8192, 7864}, {67893, 8192, 7864}, {67894, 8192, 7208},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gs_shared_share(c.primes, c.process_size), c.share) << c.primes << " " << c.process_size;
}

}  // namespace
