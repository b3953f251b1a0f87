// Every candidate-test kernel through real launches on every host arithmetic (the GPU
// arithmetic in lanes, the IFMA residue engine, the engine with 32-bit multiplies on AVX2
// and on AVX-512): known factors are found and stored, the count of factors equals GMP's
// over every candidate tested, and every engine leaves the same factors in the result
// slots as the GPU arithmetic. An engine's cases are skipped on a CPU without it.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "core/cuda.h"
#include "core/launch_geometry.h"
#include "core/result_layout.h"
#include "core/sieve_geometry.h"
#include "hostcuda/launch_host.h"
#include "kernels/host_arithmetic.h"
#include "kernels/kernel_lanes.h"
#include "kernels/kernel_table.h"
#include "kernels/mont30_residue.h"
#include "kernels/mont52_residue.h"
#include "kernels/tf_kernels.h"
#include "kernels/tf_kernels_device.h"

namespace {

struct outcome {
  unsigned int count = 0;
  std::vector<u128> slots;  // the stored factors, sorted
  int gmp_count = 0;        // factors among the candidates tested, by GMP
};

outcome read_results(int id, const unsigned int* d_res) {
  std::vector<unsigned int> words(RESULT_WORDS);
  cudaMemcpy(words.data(), d_res, RESULT_BYTES, cudaMemcpyDeviceToHost);
  outcome out;
  out.count = words[0];
  for (int i = 0; i < std::min(static_cast<int>(words[0]), RESULT_SLOTS); i++) {
    const int192 s = result_factor_int192(id, words.data(), i);
    out.slots.push_back(u128_of(int96{s.d0, s.d1, s.d2}));
  }
  std::sort(out.slots.begin(), out.slots.end());
  return out;
}

int gmp_factors(unsigned int exponent, uint64_t k_origin, const std::vector<uint64_t>& offsets) {
  int n = 0;
  for (uint64_t e : offsets) n += gmp_pow2_mod(exponent, u128{2} * (k_origin + e * kModulus) * exponent + 1) == 1;
  return n;
}

// A CPU-sieve kernel over a table of distinct offsets with f's k at `positions`.
outcome run_table(int id, const known_factor& f, const std::vector<unsigned int>& positions) {
  const std::vector<unsigned int> table = table_with_factor_at(positions);
  const uint64_t k_origin = f.k - uint64_t{kTableFactorOffset} * kModulus;
  unsigned int *d_table = nullptr, *d_res = nullptr;
  EXPECT_EQ(cudaMalloc(&d_table, kTableSize * 4), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&d_res, RESULT_BYTES), cudaSuccess);
  cudaMemcpy(d_table, table.data(), kTableSize * 4, cudaMemcpyHostToDevice);
  cudaMemset(d_res, 0, RESULT_BYTES);
  tf_kernel_args args = kernel_args_for(f, k_origin, d_res);
  EXPECT_EQ(launch_cpu_sieve_kernel(id, nullptr, kTableBlocks, &args, d_table), 0);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  outcome out = read_results(id, d_res);
  out.gmp_count = gmp_factors(f.exponent, k_origin, std::vector<uint64_t>(table.begin(), table.end()));
  cudaFree(d_table);
  cudaFree(d_res);
  return out;
}

// A GPU-sieve kernel over random sieve words (about a quarter of the bits set, the
// share too small for a block's list in one round) with f's k at bit `factor_bit`.
outcome run_sieve(int id, const known_factor& f, unsigned int factor_bit, unsigned int seed) {
  std::mt19937 random(seed);
  std::vector<unsigned int> bits = random_sieve_words(random);
  bits[factor_bit / 32] |= 1u << (factor_bit % 32);
  const uint64_t k_origin = f.k - uint64_t{factor_bit} * kModulus;
  unsigned int *d_bits = nullptr, *d_res = nullptr;
  EXPECT_EQ(cudaMalloc(&d_bits, bits.size() * 4), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&d_res, RESULT_BYTES), cudaSuccess);
  cudaMemcpy(d_bits, bits.data(), bits.size() * 4, cudaMemcpyHostToDevice);
  cudaMemset(d_res, 0, RESULT_BYTES);
  tf_kernel_args args = kernel_args_for(f, k_origin, d_res);
  EXPECT_EQ(launch_gpu_sieve_kernel(id, kSieveBlocks, 1024, &args, d_bits, kBitsPerBlock), 0);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  outcome out = read_results(id, d_res);
  out.gmp_count = gmp_factors(f.exponent, k_origin, set_bits_of(bits));
  cudaFree(d_bits);
  cudaFree(d_res);
  return out;
}

// The kernel's launches for a few of its known factors: in the CPU-sieve table at the
// first and last place of both blocks, in the sieve in either block.
std::vector<outcome> run_kernel(int id) {
  const std::vector<known_factor> mine = known_factors_for(id);
  EXPECT_FALSE(mine.empty()) << kernel_name_text(id);
  std::vector<outcome> all;
  for (size_t i = 0; i < std::min<size_t>(mine.size(), 3); i++) {
    const known_factor& f = mine[i * (mine.size() - 1) / 2];
    if (kernel_info_of(id)->sieve == SIEVED_ON_CPU)
      all.push_back(run_table(id, f, {0, THREADS_PER_BLOCK - 1, THREADS_PER_BLOCK, kTableSize - 1}));
    else
      all.push_back(
          run_sieve(id, f, i % 2 == 0 ? kBitsPerBlock - 5 : kBitsPerBlock + 300, static_cast<unsigned>(id + i)));
    const u128 q = u128{2} * f.k * f.exponent + 1;
    const outcome& got = all.back();
    EXPECT_EQ(static_cast<int>(got.count), got.gmp_count) << kernel_name_text(id) << " M" << f.exponent;
    EXPECT_TRUE(std::find(got.slots.begin(), got.slots.end(), q) != got.slots.end())
        << kernel_name_text(id) << ": " << hex128(q) << " not stored";
  }
  return all;
}

bool engine_here() { return mont52_engine_available(); }

class HostArithmetic : public testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    hwy::SetSupportedTargetsForTest(0);
    set_host_arithmetic(host_arithmetic::gpu);
  }
};

TEST_P(HostArithmetic, TheGpuArithmeticFindsTheKnownFactors) {
  set_host_arithmetic(host_arithmetic::gpu);
  ASSERT_EQ(host_arithmetic_in_use(), host_arithmetic::gpu);
  run_kernel(GetParam());
}

// Runs the kernel on the GPU arithmetic and then on `engine`, which must store the same.
void expect_engine_stores_what_the_gpu_arithmetic_stores(int id, host_arithmetic engine) {
  set_host_arithmetic(host_arithmetic::gpu);
  const std::vector<outcome> gpu = run_kernel(id);
  set_host_arithmetic(engine);
  ASSERT_EQ(host_arithmetic_in_use(), engine);
  if (kernel_info_of(id)->sieve == SIEVED_ON_CPU) {
    // the launches run the engine's entries: a whole block per call
    register_kernel_lane_entries();
    EXPECT_EQ(hostcuda::find_lane_entry(reinterpret_cast<hostcuda::erased_kernel>(zorfel_barrett76)).lanes,
              static_cast<unsigned int>(THREADS_PER_BLOCK));
  }
  const std::vector<outcome> on_engine = run_kernel(id);
  ASSERT_EQ(on_engine.size(), gpu.size());
  for (size_t i = 0; i < on_engine.size(); i++) {
    EXPECT_EQ(on_engine[i].count, gpu[i].count) << kernel_name_text(id) << " case " << i;
    EXPECT_EQ(on_engine[i].slots, gpu[i].slots) << kernel_name_text(id) << " case " << i;
  }
}

TEST_P(HostArithmetic, TheEngineFindsTheKnownFactorsAndStoresWhatTheGpuArithmeticStores) {
  if (!engine_here()) GTEST_SKIP() << "this CPU has no AVX-512 IFMA: the residue engine does not run here";
  expect_engine_stores_what_the_gpu_arithmetic_stores(GetParam(), host_arithmetic::engine);
}

// The engine with 32-bit multiplies on each instruction set Highway's dispatch can be
// made to pick here (the GPU arithmetic's lanes follow the same target).
TEST_P(HostArithmetic, TheEngine32FindsTheKnownFactorsAndStoresWhatTheGpuArithmeticStores) {
  for (const int64_t target : {HWY_AVX2, HWY_AVX3}) {
    const char* name = target == HWY_AVX2 ? "AVX2" : "AVX-512";
    if ((hwy::SupportedTargets() & target) == 0) {
      std::printf("this CPU has no %s: the engine with 32-bit multiplies is not run on it\n", name);
      continue;
    }
    SCOPED_TRACE(name);
    hwy::SetSupportedTargetsForTest(target);
    ASSERT_STREQ(mont30_engine_target(), name);
    expect_engine_stores_what_the_gpu_arithmetic_stores(GetParam(), host_arithmetic::engine32);
    hwy::SetSupportedTargetsForTest(0);
  }
}

// Switching back restores the GPU arithmetic's lane entries.
TEST(HostArithmeticSwitch, TheGpuArithmeticsEntriesReturnAfterTheEngine) {
  if (!engine_here()) GTEST_SKIP() << "this CPU has no AVX-512 IFMA: the residue engine does not run here";
  set_host_arithmetic(host_arithmetic::gpu);
  register_kernel_lane_entries();
  const unsigned int gpu_lanes = hostcuda::find_lane_entry(reinterpret_cast<hostcuda::erased_kernel>(zorfel_75)).lanes;
  set_host_arithmetic(host_arithmetic::engine);
  register_kernel_lane_entries();
  EXPECT_EQ(hostcuda::find_lane_entry(reinterpret_cast<hostcuda::erased_kernel>(zorfel_75)).lanes,
            static_cast<unsigned int>(THREADS_PER_BLOCK));
  set_host_arithmetic(host_arithmetic::gpu);
  register_kernel_lane_entries();
  EXPECT_EQ(hostcuda::find_lane_entry(reinterpret_cast<hostcuda::erased_kernel>(zorfel_75)).lanes, gpu_lanes);
  EXPECT_NE(gpu_lanes, static_cast<unsigned int>(THREADS_PER_BLOCK));
}

// The setting's texts; the environment's override is left to the black-box runs.
TEST(HostArithmeticSwitch, TheSettingPicksTheEngineOnlyForAutoWhereTheCpuHasIt) {
  if (std::getenv("ZORFEL_HOST_ARITHMETIC") != nullptr) GTEST_SKIP() << "ZORFEL_HOST_ARITHMETIC overrides the setting";
  EXPECT_TRUE(select_host_arithmetic("gpu"));
  EXPECT_EQ(host_arithmetic_in_use(), host_arithmetic::gpu);
  const host_arithmetic best = engine_here()               ? host_arithmetic::engine
                               : mont30_engine_available() ? host_arithmetic::engine32
                                                           : host_arithmetic::gpu;
  EXPECT_TRUE(select_host_arithmetic("auto"));
  EXPECT_EQ(host_arithmetic_in_use(), best);
  EXPECT_EQ(host_arithmetic_of_auto(), best);
  set_host_arithmetic(host_arithmetic::gpu);
  EXPECT_FALSE(select_host_arithmetic("fast"));
  EXPECT_EQ(host_arithmetic_in_use(), best);
  set_host_arithmetic(host_arithmetic::gpu);
}

// The names of the device report and --version: each arithmetic its own.
TEST(HostArithmeticSwitch, EachArithmeticHasItsOwnDescription) {
  EXPECT_STREQ(host_arithmetic_description(host_arithmetic::gpu), "GPU arithmetic in SIMD lanes");
  EXPECT_STREQ(host_arithmetic_description(host_arithmetic::engine), "residue engine (AVX-512 IFMA)");
  for (const int64_t target : {HWY_AVX2, HWY_AVX3}) {
    if ((hwy::SupportedTargets() & target) == 0) continue;
    hwy::SetSupportedTargetsForTest(target);
    EXPECT_STREQ(host_arithmetic_description(host_arithmetic::engine32),
                 target == HWY_AVX2 ? "residue engine (32-bit multiplies, AVX2)"
                                    : "residue engine (32-bit multiplies, AVX-512)");
    hwy::SetSupportedTargetsForTest(0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, HostArithmetic, testing::Range(1, KERNEL_ID_MAX + 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kernel_name_text(info.param));
                         });

}  // namespace
