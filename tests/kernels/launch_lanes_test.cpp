// The kernels through real launches with the host runtime's lanes on and off: the same
// count and slots either way, a known factor found in every lane position of a group
// and in a partial last group, and a fault in one lane's path caught by those checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "core/cuda.h"
#include "core/launch.h"
#include "core/launch_geometry.h"
#include "core/result_layout.h"
#include "core/sieve_geometry.h"
#include "hostcuda/check_modes.h"
#include "hostcuda/launch_host.h"
#include "kernels/kernel_lanes.h"
#include "kernels/kernel_table.h"
#include "kernels/result_buffer.h"
#include "kernels/tf_kernels.h"
#include "kernels/tf_kernels_device.h"

namespace {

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

// Launches kernel id on one block of `threads` threads (any count: the table launch
// always uses THREADS_PER_BLOCK).
void launch_block(int id, int threads, const tf_kernel_args* a, unsigned int* ktab) {
  register_kernel_lane_entries();
  const dim3 grid(1), block(static_cast<unsigned int>(threads));
  const int96 k = k_origin_int96(a->k_origin);
  const int192 sp = start_power_int192(a->start_power_exp);
  const unsigned int p = a->exponent;
  const int lb = a->low_bits, rs = a->bit_min - 63;
  unsigned int* res = a->d_results;
  const witness_sink ws = a->witnesses;
  switch (id) {
    case KERNEL_71BIT_MUL24:
      launch(zorfel_71, grid, block, 0, nullptr, p, k_origin_int72(a->k_origin), ktab, lb,
             start_power_int144(a->start_power_exp), res, ws);
      break;
    case KERNEL_75BIT_MUL32: launch(zorfel_75, grid, block, 0, nullptr, p, k, ktab, lb, sp, res, ws); break;
    case KERNEL_95BIT_MUL32: launch(zorfel_95, grid, block, 0, nullptr, p, k, ktab, lb, sp, res, ws); break;
    case KERNEL_BARRETT76_MUL32: launch(zorfel_barrett76, grid, block, 0, nullptr, p, k, ktab, lb, sp, res, ws); break;
    case KERNEL_BARRETT77_MUL32: launch(zorfel_barrett77, grid, block, 0, nullptr, p, k, ktab, lb, sp, res, ws); break;
    case KERNEL_BARRETT79_MUL32: launch(zorfel_barrett79, grid, block, 0, nullptr, p, k, ktab, lb, sp, res, ws); break;
    case KERNEL_BARRETT87_MUL32:
      launch(zorfel_barrett87, grid, block, 0, nullptr, p, k, ktab, lb, sp, res, rs, ws);
      break;
    case KERNEL_BARRETT88_MUL32:
      launch(zorfel_barrett88, grid, block, 0, nullptr, p, k, ktab, lb, sp, res, rs, ws);
      break;
    case KERNEL_BARRETT92_MUL32:
      launch(zorfel_barrett92, grid, block, 0, nullptr, p, k, ktab, lb, sp, res, rs, ws);
      break;
  }
}

// The result buffer after one launch over table, lanes on or off: the table launch for
// a table of whole blocks, else one block of table.size() threads.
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
  if (table.size() % THREADS_PER_BLOCK == 0) {
    EXPECT_EQ(launch_cpu_sieve_kernel(id, nullptr, static_cast<int>(table.size()) / THREADS_PER_BLOCK, &args, ktab), 0);
  } else {
    launch_block(id, static_cast<int>(table.size()), &args, ktab);
  }
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  std::vector<unsigned int> out(RESULT_WORDS);
  cudaMemcpy(out.data(), res, RESULT_BYTES, cudaMemcpyDeviceToHost);
  cudaFree(ktab);
  cudaFree(res);
  hostcuda::set_lanes_enabled(true);
  return out;
}

// The known factors in the kernel's range whose table of distinct other offsets below
// has room (k >= 4000 classes).
std::vector<known_factor> factors_for(const lane_kernel& kr) {
  std::vector<known_factor> mine;
  for (const known_factor& f : read_known_factors())
    if (f.bit_level >= kr.min_bit_min && f.bit_level + 1 <= kr.max_bit_max && f.k >= 4000 * CLASS_MODULUS)
      mine.push_back(f);
  return mine;
}

// Launches with lanes on and off over a table of `size` distinct offsets with f's at
// table position pos (no other factor among them, checked with GMP). Returns what went
// wrong, or an empty text.
std::string check_factor_at(const lane_kernel& kr, const known_factor& f, size_t size, size_t pos) {
  std::vector<unsigned int> table(size);
  const unsigned int base = 3000;
  for (size_t i = 0; i < table.size(); i++) table[i] = base + 1 + static_cast<unsigned int>(i);
  table[pos] = base;
  const uint64_t k_origin = f.k - uint64_t{base} * CLASS_MODULUS;
  int expected = 0;
  for (unsigned int e : table)
    expected += gmp_pow2_mod(f.exponent, u128{2} * (k_origin + uint64_t{e} * CLASS_MODULUS) * f.exponent + 1) == 1;
  const std::vector<unsigned int> on = launch_once(kr.id, f, k_origin, table, true);
  const std::vector<unsigned int> off = launch_once(kr.id, f, k_origin, table, false);
  std::ostringstream why;
  if (static_cast<int>(on[0]) != expected) why << "lanes on: count " << on[0] << ", GMP finds " << expected << "; ";
  if (on != off) why << "lanes on and off differ; ";
  const u128 q = u128{2} * f.k * f.exponent + 1;
  bool stored = false;
  for (int i = 0; i < std::min(static_cast<int>(on[0]), RESULT_SLOTS); i++) {
    const int192 s = result_factor_int192(kr.id, on.data(), i);
    stored |= u128_of(int96{s.d0, s.d1, s.d2}) == q;
  }
  if (!stored) why << "q " << hex128(q) << " not stored; ";
  if (!why.str().empty()) why << "table size " << size << ", position " << pos;
  return why.str();
}

// The threads per call of the kernels' lane entries (the same for all of them).
unsigned int table_lanes() {
  register_kernel_lane_entries();
  return hostcuda::find_lane_entry(reinterpret_cast<hostcuda::erased_kernel>(zorfel_barrett76)).lanes;
}

// Table positions of the lane-position checks: lane position % lanes, in group
// position % 3.
size_t table_position(unsigned int position, unsigned int lanes) {
  return static_cast<size_t>(lanes * (position % 3) + position % lanes);
}

class KernelLanes : public ::testing::TestWithParam<lane_kernel> {};

TEST_P(KernelLanes, AKnownFactorIsFoundInEveryLanePositionWithLanesOnAndOff) {
  const std::vector<known_factor> mine = factors_for(GetParam());
  ASSERT_FALSE(mine.empty());
  const unsigned int lanes = table_lanes();
  ASSERT_GT(lanes, 1u);
  ASSERT_LE(3 * lanes, static_cast<unsigned int>(THREADS_PER_BLOCK));
  for (unsigned int position = 0; position < 2 * lanes; position++) {
    const known_factor& f = mine[static_cast<size_t>(position) * 7 % mine.size()];
    EXPECT_EQ(check_factor_at(GetParam(), f, THREADS_PER_BLOCK, table_position(position, lanes)), "");
  }
}

// A block of lanes + 5 threads: one full group and a last group of 5, whose missing
// threads must record nothing (they test copies of the last candidate).
TEST_P(KernelLanes, APartialLastGroupFindsItsFactorsAndRecordsNoMissingThread) {
  const std::vector<known_factor> mine = factors_for(GetParam());
  ASSERT_FALSE(mine.empty());
  const size_t lanes = table_lanes();
  for (size_t pos : {lanes + 4, lanes, lanes - 1}) {
    const known_factor& f = mine[pos % mine.size()];
    EXPECT_EQ(check_factor_at(GetParam(), f, lanes + 5, pos), "");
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

// A lane entry with a fault in the path of lane 3: it reads the offset of the thread
// after its own. The checks above must catch it in lane 3 and only there.
constexpr unsigned int kFaultyLane = 3;
using table_entry = void (*)(unsigned, ZORFEL_PARAMS_OF_TABLE);
table_entry g_real_entry = nullptr;
void faulty_entry(unsigned count, ZORFEL_PARAMS_OF_TABLE) {
  const unsigned int first = launch_thread_index();
  thread_local std::vector<unsigned int> shifted;
  shifted.assign(k_offsets, k_offsets + first + count);
  if (count > kFaultyLane) shifted[first + kFaultyLane] = k_offsets[first + kFaultyLane] + 1;
  g_real_entry(count, exponent, k_origin, shifted.data(), low_bits, start_power, results, witnesses);
}

TEST(KernelLaneFault, AFaultInOneLanesPathFailsTheLanePositionCheckOfThatLaneOnly) {
  register_kernel_lane_entries();
  for (const lane_kernel& kr : {kKernels[2], kKernels[3]}) {
    void (*kernel)(ZORFEL_PARAMS_OF_TABLE) = kr.id == KERNEL_95BIT_MUL32 ? zorfel_95 : zorfel_barrett76;
    const hostcuda::lane_entry real = hostcuda::find_lane_entry(reinterpret_cast<hostcuda::erased_kernel>(kernel));
    ASSERT_NE(real.entry, nullptr);
    g_real_entry = reinterpret_cast<table_entry>(real.entry);
    hostcuda::register_lane_entry(kernel, faulty_entry, real.lanes);
    const std::vector<known_factor> mine = factors_for(kr);
    for (unsigned int position = 0; position < real.lanes; position++) {
      const std::string why = check_factor_at(kr, mine[0], THREADS_PER_BLOCK, table_position(position, real.lanes));
      if (position == kFaultyLane)
        EXPECT_NE(why, "") << kernel_info_of(kr.id)->name << ": the fault in lane " << kFaultyLane << " went unseen";
      else
        EXPECT_EQ(why, "") << kernel_info_of(kr.id)->name;
    }
    hostcuda::register_lane_entry_erased(reinterpret_cast<hostcuda::erased_kernel>(kernel), real);
  }
}

}  // namespace
