// The kernels through real launches on the host device: known factors found in a
// candidate table in device memory and stored in the result buffer's slots in the
// kernel's limb width; the buffer's count, slot limit and wrap; start power, k_origin
// and factor rebuilding on the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel_test_support.h"
#include "kernels/kernel_table.h"
#include "kernels/tf_kernels.h"
#include "core/cuda.h"
#include "core/launch_geometry.h"
#include "core/result_layout.h"
#include "core/sieve_geometry.h"

namespace {

TEST(StartPower, Examples) {
  struct {
    unsigned int exponent;
    int bit_min;
    int low_bits, h;
    int limb32;
    unsigned int word32;  // the one set limb of the int192 form and its value
    int limb24;
    unsigned int word24;  // the same for the int144 form
  } cases[] = {
      {100003u, 64, 10, 97, 3, 2, 4, 2},
      {100003u, 1, 12, 24, 0, 1 << 24, 1, 1},
      {66362159u, 74, 19, 126, 3, 1 << 30, 5, 1 << 6},
      {66362159u, 70, 19, 126, 3, 1 << 30, 5, 1 << 6},
      {4294967291u, 92, 25, 127, 3, 1u << 31, 5, 1 << 7},
      {4294967291u, 1, 27, 31, 0, 1u << 31, 1, 1 << 7},
  };
  for (const auto& c : cases) {
    int low_bits = -1, h = -1;
    compute_start_power(c.exponent, c.bit_min, &low_bits, &h);
    EXPECT_EQ(low_bits, c.low_bits) << c.exponent << " " << c.bit_min;
    EXPECT_EQ(h, c.h) << c.exponent << " " << c.bit_min;
    const int192 w32 = start_power_int192(c.h);
    const int144 w24 = start_power_int144(c.h);
    const unsigned int l32[6] = {w32.d0, w32.d1, w32.d2, w32.d3, w32.d4, w32.d5};
    const unsigned int l24[6] = {w24.d0, w24.d1, w24.d2, w24.d3, w24.d4, w24.d5};
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(l32[i], i == c.limb32 ? c.word32 : 0u) << "h " << c.h << " limb " << i;
      EXPECT_EQ(l24[i], i == c.limb24 ? c.word24 : 0u) << "h " << c.h << " limb " << i;
    }
  }
}

// For every exponent: exponent = h * 2^low_bits + low part, h >= max(20, bit_min) and
// h <= 2 * max(20, bit_min) - 1.
TEST(StartPower, SplitsTheExponent) {
  edge_random r(7);
  for (int i = 0; i < 20000; i++) {
    const unsigned int exponent = r.exponent();
    const int bit_min = 1 + static_cast<int>(r.below(95));
    int low_bits, h;
    compute_start_power(exponent, bit_min, &low_bits, &h);
    const int need = std::max(20, bit_min);
    ASSERT_EQ(static_cast<unsigned int>(h), exponent >> low_bits) << exponent << " " << bit_min;
    ASSERT_GE(h, need) << exponent << " " << bit_min;
    ASSERT_LE(h, 2 * need - 1) << exponent << " " << bit_min;
  }
}

TEST(KernelArguments, KOriginForms) {
  const uint64_t k = 0xFEDCBA9876543210ull;
  const int72 k24 = k_origin_int72(k);
  EXPECT_EQ(k24.d0, 0x543210u);
  EXPECT_EQ(k24.d1, 0xBA9876u);
  EXPECT_EQ(k24.d2, 0xFEDCu);
  const int96 k32 = k_origin_int96(k);
  EXPECT_EQ(k32.d0, 0x76543210u);
  EXPECT_EQ(k32.d1, 0xFEDCBA98u);
  EXPECT_EQ(k32.d2, 0u);
}

TEST(KernelArguments, UnknownKernelIdLaunchesNothing) {
  tf_kernel_args args{100003u, 0, 10, 97, 64, nullptr};
  for (int id : {0, 10, 17, -1, 18}) EXPECT_EQ(launch_cpu_sieve_kernel(id, nullptr, 1, &args, nullptr), 1) << id;
}

// Kernel ids and the stage ranges they accept (bit_min, bit_max): as kernel_covers().
struct kernel_stage_range {
  int id;
  int min_bit_min;
  int max_bit_max;
};
const kernel_stage_range kRanges[] = {
    {KERNEL_71BIT_MUL24, 1, 71},      {KERNEL_75BIT_MUL32, 1, 75},      {KERNEL_95BIT_MUL32, 1, 95},
    {KERNEL_BARRETT76_MUL32, 64, 76}, {KERNEL_BARRETT77_MUL32, 64, 77}, {KERNEL_BARRETT79_MUL32, 64, 79},
    {KERNEL_BARRETT87_MUL32, 65, 87}, {KERNEL_BARRETT88_MUL32, 65, 88}, {KERNEL_BARRETT92_MUL32, 65, 92},
};

// Device buffers of one launch: a candidate table and a result buffer with guard words
// behind its 32 words.
constexpr int kGuardWords = 32;
constexpr unsigned int kSentinel = 0xDEADBEEFu;
struct device_buffers {
  unsigned int* ktab = nullptr;
  unsigned int* res = nullptr;
  int entries = 0;
};
device_buffers make_buffers(const std::vector<unsigned int>& table, unsigned int start_count) {
  device_buffers d;
  d.entries = static_cast<int>(table.size());
  EXPECT_EQ(cudaMalloc(&d.ktab, table.size() * 4), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&d.res, (RESULT_WORDS + kGuardWords) * 4), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(d.ktab, table.data(), table.size() * 4, cudaMemcpyHostToDevice), cudaSuccess);
  std::vector<unsigned int> init(RESULT_WORDS + kGuardWords, kSentinel);
  init[0] = start_count;
  EXPECT_EQ(cudaMemcpy(d.res, init.data(), init.size() * 4, cudaMemcpyHostToDevice), cudaSuccess);
  return d;
}
// Runs kernel id over the table and returns the result buffer with its guard words.
std::vector<unsigned int> run(int id, unsigned int exponent, uint64_t k_origin, int bit_min,
                              const std::vector<unsigned int>& table, unsigned int start_count = 0) {
  device_buffers d = make_buffers(table, start_count);
  int low_bits, h;
  compute_start_power(exponent, bit_min, &low_bits, &h);
  tf_kernel_args args{exponent, k_origin, low_bits, h, bit_min, d.res};
  EXPECT_EQ(launch_cpu_sieve_kernel(id, nullptr, d.entries / THREADS_PER_BLOCK, &args, d.ktab), 0);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<unsigned int> res(RESULT_WORDS + kGuardWords);
  EXPECT_EQ(cudaMemcpy(res.data(), d.res, res.size() * 4, cudaMemcpyDeviceToHost), cudaSuccess);
  cudaFree(d.ktab);
  cudaFree(d.res);
  return res;
}

// Slot i read as the program reads it, in the kernel's limb width.
u128 slot_value(int id, const std::vector<unsigned int>& res, int i) {
  const int192 q = result_factor_int192(id, res.data(), i);
  return u128_of(int96{q.d0, q.d1, q.d2});
}

class KernelLaunch : public ::testing::TestWithParam<kernel_stage_range> {};

// Known factors inside the kernel's range, each in a two-block table of increasing
// offsets among other candidates; the count must equal the number of factors in the
// table (GMP), and the factor must appear in a slot in the kernel's limb width.
TEST_P(KernelLaunch, FindsKnownFactorsInATable) {
  const kernel_stage_range& kr = GetParam();
  const std::vector<known_factor> all = read_known_factors();
  std::vector<known_factor> mine;
  for (const known_factor& f : all)
    if (f.bit_level >= kr.min_bit_min && f.bit_level + 1 <= kr.max_bit_max && f.k >= 4000 * CLASS_MODULUS)
      mine.push_back(f);
  ASSERT_FALSE(mine.empty());
  edge_random r(50 + kr.id);
  const size_t step = std::max<size_t>(1, mine.size() / 12);
  for (size_t n = 0; n < mine.size(); n += step) {
    const known_factor& f = mine[n];
    std::vector<unsigned int> table(2 * THREADS_PER_BLOCK);
    unsigned int offset = static_cast<unsigned int>(r.below(5));
    for (unsigned int& e : table) e = (offset += 1 + static_cast<unsigned int>(r.below(3)));
    const size_t pos = r.below(table.size());
    const uint64_t k_origin = f.k - uint64_t{table[pos]} * CLASS_MODULUS;
    int expected = 0;
    for (unsigned int e : table) {
      const u128 q = u128{2} * (k_origin + uint64_t{e} * CLASS_MODULUS) * f.exponent + 1;
      expected += gmp_pow2_mod(f.exponent, q) == 1;
    }
    const std::vector<unsigned int> res = run(kr.id, f.exponent, k_origin, f.bit_level, table);
    const u128 q = u128{2} * f.k * f.exponent + 1;
    EXPECT_EQ(static_cast<int>(res[0]), expected) << "exponent " << f.exponent << " k " << f.k;
    bool stored = false;
    for (int i = 0; i < std::min(static_cast<int>(res[0]), RESULT_SLOTS); i++) stored |= slot_value(kr.id, res, i) == q;
    EXPECT_TRUE(stored) << "exponent " << f.exponent << " k " << f.k << " q " << hex128(q);
    if (kr.id == KERNEL_71BIT_MUL24) {
      for (int i = 0; i < 3 * std::min(static_cast<int>(res[0]), RESULT_SLOTS); i++)
        EXPECT_LT(res[1 + i], 1u << 24) << "24-bit limbs only";
    }
  }
}

// The same factor 12 times in one table: count 12, all ten slots hold it, nothing is
// written past the 32 words of the buffer.
TEST_P(KernelLaunch, TwelveFactorsFillTenSlots) {
  const kernel_stage_range& kr = GetParam();
  const std::vector<known_factor> all = read_known_factors();
  auto it = std::find_if(all.begin(), all.end(), [&](const known_factor& f) {
    return f.bit_level >= kr.min_bit_min && f.bit_level + 1 <= kr.max_bit_max && f.k > 1000 * CLASS_MODULUS;
  });
  ASSERT_NE(it, all.end());
  const known_factor f = *it;
  const uint64_t k_origin = f.k - 500 * uint64_t{CLASS_MODULUS};
  std::vector<unsigned int> table(THREADS_PER_BLOCK);
  for (size_t i = 0; i < table.size(); i++) table[i] = static_cast<unsigned int>(i);  // one per k
  for (int i = 0; i < 12; i++) table[20 * i + 3] = 500;
  int others = 0;
  for (unsigned int e : table)
    if (e != 500)
      others += gmp_pow2_mod(f.exponent, u128{2} * (k_origin + uint64_t{e} * CLASS_MODULUS) * f.exponent + 1) == 1;
  ASSERT_EQ(others, 0) << "pick another factor for this test";
  const std::vector<unsigned int> res = run(kr.id, f.exponent, k_origin, f.bit_level, table);
  const u128 q = u128{2} * f.k * f.exponent + 1;
  EXPECT_EQ(res[0], 12u);
  for (int i = 0; i < RESULT_SLOTS; i++) EXPECT_EQ(hex128(slot_value(kr.id, res, i)), hex128(q)) << "slot " << i;
  EXPECT_EQ(res[31], kSentinel) << "word 31 is not a slot";
  for (int i = RESULT_WORDS; i < RESULT_WORDS + kGuardWords; i++) EXPECT_EQ(res[i], kSentinel) << "word " << i;
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelLaunch, ::testing::ValuesIn(kRanges),
                         [](const ::testing::TestParamInfo<kernel_stage_range>& info) {
                           return std::string(kernel_name_text(info.param.id));
                         });

// The count wraps to 0 once it has reached 10000; only old counts below 10 choose a
// slot: from 9999, three factors give the counts 10000, 0 and 1, and only slot 0 is
// written.
TEST(ResultBuffer, CountWrapsAtTenThousand) {
  const std::vector<known_factor> all = read_known_factors();
  auto it = std::find_if(all.begin(), all.end(), [](const known_factor& g) {
    return g.bit_level >= 64 && g.bit_level + 1 <= 76 && g.k > 100 * CLASS_MODULUS;
  });
  ASSERT_NE(it, all.end());
  const uint64_t k_origin = it->k - 100 * uint64_t{CLASS_MODULUS};
  std::vector<unsigned int> table(THREADS_PER_BLOCK, 0u);
  for (size_t i = 0; i < table.size(); i++) table[i] = static_cast<unsigned int>(101 + i);
  table[7] = table[70] = table[200] = 100;
  const std::vector<unsigned int> res = run(KERNEL_BARRETT76_MUL32, it->exponent, k_origin, it->bit_level, table, 9999);
  EXPECT_EQ(res[0], 1u);
  EXPECT_EQ(hex128(slot_value(KERNEL_BARRETT76_MUL32, res, 0)), hex128(u128{2} * it->k * it->exponent + 1));
  for (int i = 4; i < RESULT_WORDS + kGuardWords; i++) EXPECT_EQ(res[i], kSentinel) << "word " << i;
}

// Factor rebuilding per limb width: the same q from a 24-bit and a 32-bit kernel.
TEST(ResultBuffer, RebuildsFactorsInTheKernelsLimbWidth) {
  const u128 q = (u128{0x5A} << 64) | 0x123456789ABCDEF1ull;  // below 2^71
  unsigned int res[RESULT_WORDS] = {};
  res[0] = 2;
  res[1] = static_cast<unsigned int>(q >> 48);
  res[2] = static_cast<unsigned int>((q >> 24) & 0xFFFFFF);
  res[3] = static_cast<unsigned int>(q & 0xFFFFFF);
  res[4] = static_cast<unsigned int>(q >> 64);
  res[5] = static_cast<unsigned int>(q >> 32);
  res[6] = static_cast<unsigned int>(q);
  const int192 from24 = result_factor_int192(KERNEL_71BIT_MUL24, res, 0);
  const int192 from32 = result_factor_int192(KERNEL_BARRETT76_MUL32, res, 1);
  EXPECT_EQ(hex128(u128_of(int96{from24.d0, from24.d1, from24.d2})), hex128(q));
  EXPECT_EQ(hex128(u128_of(int96{from32.d0, from32.d1, from32.d2})), hex128(q));
  EXPECT_EQ(from24.d3 | from24.d4 | from24.d5 | from32.d3 | from32.d4 | from32.d5, 0u);
  // and the slot words the self-test expects are the ones written above
  unsigned int words24[3], words32[3];
  const uint128 slot_q = uint128_make(static_cast<uint64_t>(q >> 64), static_cast<uint64_t>(q));
  result_slot_words(KERNEL_71BIT_MUL24, slot_q, words24);
  result_slot_words(KERNEL_BARRETT76_MUL32, slot_q, words32);
  for (int w = 0; w < 3; w++) {
    EXPECT_EQ(words24[w], res[1 + w]) << "24-bit word " << w;
    EXPECT_EQ(words32[w], res[4 + w]) << "32-bit word " << w;
  }
}

}  // namespace
