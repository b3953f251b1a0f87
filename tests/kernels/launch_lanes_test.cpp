// The kernels through real launches with the host runtime's lanes on and off: the same
// count and slots either way, and a known factor found in every lane position of a
// group (so a fault in the path of one lane shows).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel_test_support.h"
#include "hostcuda/check_modes.h"
#include "hostcuda/launch_host.h"
#include "kernels/kernel_table.h"
#include "kernels/tf_kernels.h"
#include "core/cuda.h"
#include "core/params.h"

namespace {

constexpr int kLanePositions = 16;  // covers two groups of 8 lanes

struct lane_kernel {
  int id;
  int min_bit_min;
  int max_bit_max;
};
const lane_kernel kKernels[] = {
    {KERNEL_71BIT_MUL24, 1, 71},      {KERNEL_75BIT_MUL32, 1, 75},      {KERNEL_95BIT_MUL32, 1, 95},
    {KERNEL_BARRETT76_MUL32, 64, 76}, {KERNEL_BARRETT77_MUL32, 64, 77}, {KERNEL_BARRETT79_MUL32, 64, 79},
    {KERNEL_BARRETT87_MUL32, 65, 87}, {KERNEL_BARRETT88_MUL32, 65, 88}, {KERNEL_BARRETT92_MUL32, 65, 92},
};

// The result buffer after one launch over table, lanes on or off.
std::vector<unsigned int> launch_once(int id, const known_factor& f, uint64_t k_origin,
                                      const std::vector<unsigned int>& table, bool lanes) {
  hostcuda::set_lanes_enabled(lanes);
  unsigned int *ktab = nullptr, *res = nullptr;
  EXPECT_EQ(cudaMalloc(&ktab, table.size() * 4), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&res, RESULT_BYTES), cudaSuccess);
  cudaMemcpy(ktab, table.data(), table.size() * 4, cudaMemcpyHostToDevice);
  cudaMemset(res, 0, RESULT_BYTES);
  int low_bits, h;
  compute_start_power(f.exponent, f.bit_level, &low_bits, &h);
  tf_kernel_args args{f.exponent, k_origin, low_bits, h, f.bit_level, res};
  EXPECT_EQ(launch_cpu_sieve_kernel(id, nullptr, static_cast<int>(table.size()) / THREADS_PER_BLOCK, &args, ktab), 0);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  std::vector<unsigned int> out(RESULT_WORDS);
  cudaMemcpy(out.data(), res, RESULT_BYTES, cudaMemcpyDeviceToHost);
  cudaFree(ktab);
  cudaFree(res);
  hostcuda::set_lanes_enabled(true);
  return out;
}

class KernelLanes : public ::testing::TestWithParam<lane_kernel> {};

// One launch per lane position: the known factor's offset at that position of a
// table of distinct other offsets (no other factor among them, checked with GMP).
TEST_P(KernelLanes, AKnownFactorIsFoundInEveryLanePositionWithLanesOnAndOff) {
  const lane_kernel& kr = GetParam();
  const std::vector<known_factor> all = read_known_factors();
  std::vector<known_factor> mine;
  for (const known_factor& f : all)
    if (f.bit_level >= kr.min_bit_min && f.bit_level + 1 <= kr.max_bit_max && f.k >= 4000 * CLASS_MODULUS)
      mine.push_back(f);
  ASSERT_FALSE(mine.empty());
  for (int position = 0; position < kLanePositions; position++) {
    const known_factor& f = mine[static_cast<size_t>(position) * 7 % mine.size()];
    std::vector<unsigned int> table(THREADS_PER_BLOCK);
    const unsigned int base = 3000;
    for (size_t i = 0; i < table.size(); i++) table[i] = base + 1 + static_cast<unsigned int>(i);
    const size_t pos = static_cast<size_t>(8 * (position % 3) * 5 + position);  // lane = position % 8
    table[pos] = base;
    const uint64_t k_origin = f.k - uint64_t{base} * CLASS_MODULUS;
    int expected = 0;
    for (unsigned int e : table)
      expected += gmp_pow2_mod(f.exponent, u128{2} * (k_origin + uint64_t{e} * CLASS_MODULUS) * f.exponent + 1) == 1;
    const std::vector<unsigned int> on = launch_once(kr.id, f, k_origin, table, true);
    const std::vector<unsigned int> off = launch_once(kr.id, f, k_origin, table, false);
    EXPECT_EQ(static_cast<int>(on[0]), expected) << "lanes on, table position " << pos;
    EXPECT_EQ(on, off) << "lanes on and off differ, table position " << pos;
    const u128 q = u128{2} * f.k * f.exponent + 1;
    bool stored = false;
    for (int i = 0; i < std::min(static_cast<int>(on[0]), RESULT_SLOTS); i++) {
      const int192 s = result_factor_int192(kr.id, on.data(), i);
      stored |= u128_of(int96{s.d0, s.d1, s.d2}) == q;
    }
    EXPECT_TRUE(stored) << "table position " << pos << " q " << hex128(q);
  }
}

// The check modes of the host runtime (shuffled thread and block order, the strict
// checks), lanes on and off: every word of the result buffer equals the ordered run's.
// The known factor sits in both blocks, so the two slots are the same in any order.
TEST_P(KernelLanes, EveryCheckModeGivesTheWordsOfTheOrderedRun) {
  const lane_kernel& kr = GetParam();
  const std::vector<known_factor> all = read_known_factors();
  const known_factor* f = nullptr;
  for (const known_factor& c : all)
    if (f == nullptr && c.bit_level >= kr.min_bit_min && c.bit_level + 1 <= kr.max_bit_max &&
        c.k >= 4000 * CLASS_MODULUS)
      f = &c;
  ASSERT_NE(f, nullptr);
  std::vector<unsigned int> table(2 * THREADS_PER_BLOCK);
  const unsigned int base = 3000;
  for (size_t i = 0; i < table.size(); i++) table[i] = base + 1 + static_cast<unsigned int>(i);
  table[37] = table[THREADS_PER_BLOCK + 200] = base;
  const uint64_t k_origin = f->k - uint64_t{base} * CLASS_MODULUS;
  const std::vector<unsigned int> ordered = launch_once(kr.id, *f, k_origin, table, true);
  ASSERT_GE(ordered[0], 2u);
  struct mode {
    uint64_t shuffle_seed;  // 0: in order
    bool strict;
  };
  for (const mode m : {mode{1, false}, mode{2, false}, mode{0, true}, mode{3, true}}) {
    for (bool lanes : {true, false}) {
      hostcuda::set_shuffle_order(m.shuffle_seed != 0, m.shuffle_seed);
      hostcuda::set_strict_checks(m.strict);
      const std::vector<unsigned int> got = launch_once(kr.id, *f, k_origin, table, lanes);
      hostcuda::set_shuffle_order(false, 0);
      hostcuda::set_strict_checks(false);
      EXPECT_EQ(got, ordered) << "shuffle seed " << m.shuffle_seed << (m.strict ? ", strict" : "")
                              << (lanes ? ", lanes" : ", no lanes");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CpuSieveKernels, KernelLanes, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<lane_kernel>& info) {
                           return std::string(kernel_info_of(info.param.id)->name);
                         });

}  // namespace
