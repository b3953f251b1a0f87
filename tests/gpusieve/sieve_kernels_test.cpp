// Tests of the GPU sieve's kernels through its three steps: every bit of several
// passes against an independent sieve and, for samples, against trial division of q
// by every sieving prime; segment-wise writing; one inverse run per exponent change;
// the kernels run in phases give the words their per-thread forms give as fibers;
// every vector instruction set of the host form sieves the same bits; the hits a block
// keeps for the blocks its worker runs next serve only those blocks.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/lane_targets.h"
#include "core/primes.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/segment_sieve_lanes.h"
#include "gpusieve/sieve_bits.h"
#include "gpusieve/sieve_tables.h"
#include "config/run_settings.h"
#include "core/device_context.h"
#include "hostcuda/block_phases_host.h"
#include "hostcuda/check_modes.h"

namespace {

constexpr uint64_t CLASS_STEP = 4620;

uint64_t pow_mod(uint64_t b, uint64_t e, uint64_t m) {
  uint64_t r = 1 % m;
  b %= m;
  for (; e; e >>= 1) {
    if (e & 1) r = static_cast<uint64_t>(static_cast<unsigned __int128>(r) * b % m);
    b = static_cast<uint64_t>(static_cast<unsigned __int128>(b) * b % m);
  }
  return r;
}

// Inverse of 9240 * p modulo the prime r by Fermat's little theorem.
uint64_t fermat_inverse(uint64_t p, uint64_t r) { return pow_mod(2 * CLASS_STEP * p % r, r - 2, r); }

// Expected bit array of a pass: bit i cleared when some prime of primes[5..] divides
// 2 * p * (k_origin + 4620 i) + 1; bits is the pass length.
std::vector<unsigned int> expected_bits(const std::vector<unsigned int>& primes, uint64_t p, uint64_t k_origin,
                                        uint64_t bits) {
  std::vector<unsigned int> words((bits + 31) / 32, ~0u);
  for (size_t idx = 5; idx < primes.size(); idx++) {
    const uint64_t r = primes[idx];
    const uint64_t c = static_cast<uint64_t>((static_cast<unsigned __int128>(2 * p) * k_origin + 1) % r);
    const uint64_t i0 = static_cast<uint64_t>(static_cast<unsigned __int128>((r - c) % r) * fermat_inverse(p, r) % r);
    for (uint64_t i = i0; i < bits; i += r) words[i >> 5] &= ~(1u << (i & 31));
  }
  return words;
}

// True when no sieving prime divides q = 2 * p * k + 1 (direct trial division).
bool survives_trial_division(const std::vector<unsigned int>& primes, uint64_t p, uint64_t k) {
  for (size_t idx = 5; idx < primes.size(); idx++) {
    const uint64_t r = primes[idx];
    if ((2 * p % r * (k % r) + 1) % r == 0) return false;
  }
  return true;
}

// The settings and the device context the GPU sieve's steps take, and the exponent.
struct sieve_records {
  run_settings settings;
  device_context device;
  unsigned int exponent = 0;
};

class GpuSieveKernels : public testing::Test {
 protected:
  void SetUp() override { ms = sieve_records{}; }
  void TearDown() override { gpu_sieve_free(ms.device); }
  // Fresh set-up with prime count n0 and a bit array of size_bits bits.
  void setup(int n0, int size_bits) {
    gpu_sieve_free(ms.device);
    ms.settings.verbosity = 0;
    ms.settings.gpu_sieve_primes = n0;
    ms.settings.gpu_sieve_size = size_bits;
    ASSERT_EQ(gpu_sieve_setup(ms.settings, ms.device), gpu_sieve_setup_result::ok);
    primes.assign(ms.device.gpu_sieve_primes, 0);
    ASSERT_EQ(first_primes(primes.data(), ms.device.gpu_sieve_primes), 0);
  }
  std::vector<unsigned int> read_words(const void* device, size_t bytes) {
    std::vector<unsigned int> words(bytes / 4);
    EXPECT_EQ(cudaMemcpy(words.data(), device, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
    return words;
  }
  std::vector<unsigned int> read_bits() {
    std::vector<unsigned int> words(ms.settings.gpu_sieve_size / 32);
    EXPECT_EQ(cudaMemcpy(words.data(), ms.device.d_sieve_bits, words.size() * 4, cudaMemcpyDeviceToHost), cudaSuccess);
    return words;
  }
  unsigned int read_pair_word1(int index) {
    unsigned int w = 0;
    cudaMemcpy(&w, reinterpret_cast<unsigned int*>(ms.device.d_rowinfo) + 16896 + 2 * index + 1, 4,
               cudaMemcpyDeviceToHost);
    return w;
  }
  sieve_records ms;
  std::vector<unsigned int> primes;
};

struct contract_case {
  int primes_setting;
  unsigned int exponent;
  uint64_t k_origin;
  uint64_t last_pass_bits;  // bits of the second pass (the first fills the whole array)
};

// Every bit of two passes equals "no sieving prime divides q".
TEST_F(GpuSieveKernels, SieveContractAgainstIndependentSieve) {
  const contract_case cases[] = {
      {0, 257, 1, 65536},                              // 54 primes, head only
      {0, 300007, 0x100000007ull, 100},                // head only, k above 2^32
      {5000, 100003, 4620 * 7 + 123, 3 * 65536 + 17},  // group 1 only
      {6966, 100019, 77777, 65536 * 5},                // groups 1, 2 and a lead-only group 3
      {12598, 1000003, 5, 65535},                      // R = 49: lead-only group 4
      {82486, 1055167, 123456789, 2 * 65536 + 1},      // default count, near its minimum exponent
      {82486, 4294967291u, 0x123456789abull, 8192},
      {100000, 2147483647u, (1ull << 40) + 99, 65536 * 7},  // group 5
      {1075000, 4294967291u, (1ull << 63) + 777, 4096},     // largest count
      {1075000, 16742273u, 31, 65536},
  };
  const int size_bits = 4 << 20;
  for (const contract_case& c : cases) {
    setup(c.primes_setting, size_bits);
    if (HasFatalFailure()) return;
    ASSERT_LE(ms.device.gpu_sieve_min_exponent, c.exponent);
    ms.exponent = c.exponent;
    gpu_sieve_start_exponent(ms.device, ms.exponent);
    for (int pass = 0; pass < 2; pass++) {
      const uint64_t k = c.k_origin + CLASS_STEP * size_bits * pass;
      const uint64_t bits = pass == 0 ? size_bits : c.last_pass_bits;
      gpu_sieve_start_class(ms.device, ms.exponent, k);
      gpu_sieve_fill(ms.settings, ms.device, bits);
      const std::vector<unsigned int> got = read_bits();
      const std::vector<unsigned int> want = expected_bits(primes, c.exponent, k, bits);
      for (uint64_t i = 0; i < bits; i++) {
        const bool g = sieve_bit_test(got.data(), static_cast<unsigned int>(i));
        const bool w = sieve_bit_test(want.data(), static_cast<unsigned int>(i));
        ASSERT_EQ(g, w) << "n " << ms.device.gpu_sieve_primes << " p " << c.exponent << " k_origin " << k << " bit "
                        << i;
      }
      // Samples by direct trial division, including the pass's first and last bits.
      std::mt19937_64 rng(c.exponent + pass);
      const int samples = ms.device.gpu_sieve_primes > 200000 ? 40 : 200;
      for (int s = 0; s < samples; s++) {
        uint64_t i = s < 4 ? (s < 2 ? s : bits - 4 + s) : rng() % bits;
        if (i >= bits) i = bits - 1;
        ASSERT_EQ(sieve_bit_test(got.data(), static_cast<unsigned int>(i)),
                  survives_trial_division(primes, c.exponent, k + CLASS_STEP * i))
            << "p " << c.exponent << " k_origin " << k << " bit " << i;
      }
    }
  }
}

// A fill writes whole 65536-bit segments and nothing beyond them.
TEST_F(GpuSieveKernels, FillWritesWholeSegmentsOnly) {
  setup(82486, 4 << 20);
  if (HasFatalFailure()) return;
  ms.exponent = 2000003;
  gpu_sieve_start_exponent(ms.device, ms.exponent);
  const uint64_t k = 987654321;
  gpu_sieve_start_class(ms.device, ms.exponent, k);
  const std::vector<unsigned int> want = expected_bits(primes, ms.exponent, k, 4 << 20);
  struct fill_case {
    uint64_t bits;
    unsigned int segments;
  };
  const fill_case cases[] = {{1, 1}, {65536, 1}, {65537, 2}, {1000000, 16}, {4 << 20, 64}, {1ull << 40, 64}};
  for (const fill_case& c : cases) {
    ASSERT_EQ(cudaMemset(ms.device.d_sieve_bits, 0x5a, ms.settings.gpu_sieve_size / 8), cudaSuccess);
    gpu_sieve_fill(ms.settings, ms.device, c.bits);
    const std::vector<unsigned int> got = read_bits();
    const size_t written = 2048 * static_cast<size_t>(c.segments);
    for (size_t w = 0; w < got.size(); w++) {
      if (w < written)
        ASSERT_EQ(got[w], want[w]) << "fill " << c.bits << " word " << w;
      else
        ASSERT_EQ(got[w], 0x5a5a5a5au) << "fill " << c.bits << " word " << w;
    }
  }
}

// CalcModularInverses runs only when the exponent changes: a corrupted inverse stays
// for the same exponent and is rewritten for a new one and for a return to the old.
TEST_F(GpuSieveKernels, InversesRunOncePerExponent) {
  setup(5000, 4 << 20);
  if (HasFatalFailure()) return;
  const int n = ms.device.gpu_sieve_primes;
  const unsigned int exponents[2] = {1000003, 2000029};
  auto check_all = [&](unsigned int p) {
    for (int i = 5; i < n; i++) ASSERT_EQ(read_pair_word1(i), fermat_inverse(p, primes[i])) << "p " << p << " i " << i;
  };
  const int victims[2] = {7, 300};  // one head prime, one row prime
  auto corrupt = [&]() {
    const unsigned int bad = 0xdeadbeef;
    for (int v : victims)
      cudaMemcpy(reinterpret_cast<unsigned int*>(ms.device.d_rowinfo) + 16896 + 2 * v + 1, &bad, 4,
                 cudaMemcpyHostToDevice);
  };
  ms.exponent = exponents[0];
  gpu_sieve_start_exponent(ms.device, ms.exponent);
  EXPECT_EQ(inverse_exponent, exponents[0]);
  check_all(exponents[0]);
  corrupt();
  gpu_sieve_start_exponent(ms.device, ms.exponent);
  for (int v : victims) EXPECT_EQ(read_pair_word1(v), 0xdeadbeefu);
  ms.exponent = exponents[1];
  gpu_sieve_start_exponent(ms.device, ms.exponent);
  check_all(exponents[1]);
  corrupt();
  ms.exponent = exponents[0];
  gpu_sieve_start_exponent(ms.device, ms.exponent);
  check_all(exponents[0]);
}

// The three kernels as the block runner runs them (phases, SegSieve's whole-block
// forms) and as fibers running the per-thread forms that the GPU runs, each from the
// tables as set up (no inverses, no start positions) and a poisoned bit array: every
// word of the inverses, the start positions and the bits agrees.
TEST_F(GpuSieveKernels, PhasesGiveTheWordsOfThePerThreadFormsRunAsFibers) {
  struct phases_case {
    int primes_setting;
    unsigned int exponent;
    uint64_t k_origin;
  };
  const phases_case cases[] = {
      {0, 257, 1},                                          // head only
      {6966, 100019, 77777},                                // groups 1, 2, lead-only group 3
      {82486, 66362159, 0x123456789abull},                  // default count
      {100000, 2147483647u, (1ull << 40) + 99},             // group 5
      {1075000, 4294967291u, ~0ull - 4620ull * (1 << 20)},  // largest count (primes up to 2^24), k near 2^64
  };
  const int size_bits = 1 << 20;
  for (const phases_case& c : cases) {
    setup(c.primes_setting, size_bits);
    if (HasFatalFailure()) return;
    const size_t rowinfo_bytes = gpu_sieve_rowinfo_bytes(ms.device.gpu_sieve_primes);
    const size_t pinfo_bytes = gpu_sieve_pinfo_bytes(sieve_rows);
    const std::vector<unsigned int> rowinfo_set_up = read_words(ms.device.d_rowinfo, rowinfo_bytes);
    const std::vector<unsigned int> pinfo_set_up = read_words(ms.device.d_pinfo, pinfo_bytes);
    std::vector<unsigned int> rowinfo[2], pinfo[2], bits[2];
    for (int as_fibers = 0; as_fibers < 2; as_fibers++) {
      hostcuda::set_phases_as_fibers(as_fibers == 1);
      ASSERT_EQ(cudaMemcpy(ms.device.d_rowinfo, rowinfo_set_up.data(), rowinfo_bytes, cudaMemcpyHostToDevice),
                cudaSuccess);
      ASSERT_EQ(cudaMemcpy(ms.device.d_pinfo, pinfo_set_up.data(), pinfo_bytes, cudaMemcpyHostToDevice), cudaSuccess);
      ASSERT_EQ(cudaMemset(ms.device.d_sieve_bits, 0x5a, size_bits / 8), cudaSuccess);
      inverse_exponent = 0;
      ms.exponent = c.exponent;
      gpu_sieve_start_exponent(ms.device, ms.exponent);
      gpu_sieve_start_class(ms.device, ms.exponent, c.k_origin);
      gpu_sieve_fill(ms.settings, ms.device, size_bits - 65536 + 1);
      rowinfo[as_fibers] = read_words(ms.device.d_rowinfo, rowinfo_bytes);
      pinfo[as_fibers] = read_words(ms.device.d_pinfo, pinfo_bytes);
      bits[as_fibers] = read_bits();
    }
    hostcuda::set_phases_as_fibers(false);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(rowinfo[0], rowinfo[1]) << "n " << ms.device.gpu_sieve_primes;
    EXPECT_EQ(pinfo[0], pinfo[1]) << "n " << ms.device.gpu_sieve_primes;
    ASSERT_EQ(bits[0].size(), bits[1].size());
    for (size_t w = 0; w < bits[0].size(); w++)
      ASSERT_EQ(bits[0][w], bits[1][w]) << "n " << ms.device.gpu_sieve_primes << " word " << w;
  }
}

// The host form's clears on every instruction set this build has and this CPU runs
// (the fastest is picked at run time; the others serve older CPUs): every bit against
// the independent sieve, groups 1 to 5 and the head.
TEST_F(GpuSieveKernels, EveryLaneTargetSievesTheIndependentSievesBits) {
  struct target_case {
    int primes_setting;
    unsigned int exponent;
    uint64_t k_origin;
  };
  const target_case cases[] = {
      {1846, 65537, 4620},                       // 7 rows: group 1 with a loop per prime only
      {2614, 1000003, 123457},                   // 10 rows: the first rows whose hits step in lanes
      {6966, 100019, 77777},                     // groups 1, 2, lead-only group 3
      {82486, 66362159, 0x123456789abull},       // default count: groups 3, 4, 5
      {100000, 2147483647u, (1ull << 40) + 99},  // longer group 5
  };
  const int size_bits = 1 << 19;
  int tried = 0;
  for (const target_case& c : cases) {
    setup(c.primes_setting, size_bits);
    if (HasFatalFailure()) return;
    ms.exponent = c.exponent;
    gpu_sieve_start_exponent(ms.device, ms.exponent);
    const std::vector<unsigned int> want = expected_bits(primes, c.exponent, c.k_origin, size_bits);
    tried += for_each_lane_target([&](int64_t target) {
      ASSERT_EQ(cudaMemset(ms.device.d_sieve_bits, 0x5a, size_bits / 8), cudaSuccess);
      gpu_sieve_start_class(ms.device, ms.exponent, c.k_origin);
      gpu_sieve_fill(ms.settings, ms.device, size_bits);
      const std::vector<unsigned int> got = read_bits();
      for (size_t w = 0; w < want.size(); w++)
        ASSERT_EQ(got[w], want[w]) << hwy::TargetName(target) << ", n " << ms.device.gpu_sieve_primes << ", word " << w;
    });
  }
  EXPECT_GE(tried, 5);
}

// The three kernels in the check modes of the host runtime (shuffled thread and block
// order, the strict checks with the per-thread forms): every word of the inverses,
// the start positions and the bits equals the ordered run's.
TEST_F(GpuSieveKernels, EveryCheckModeGivesTheWordsOfTheOrderedRun) {
  struct mode {
    uint64_t shuffle_seed;  // 0: in order
    bool strict;
  };
  const mode modes[] = {{0, false}, {1, false}, {2, false}, {0, true}, {3, true}};
  const int size_bits = 1 << 18;
  setup(6966, size_bits);  // head, groups 1, 2 and a lead-only group 3
  if (HasFatalFailure()) return;
  const size_t rowinfo_bytes = gpu_sieve_rowinfo_bytes(ms.device.gpu_sieve_primes);
  const size_t pinfo_bytes = gpu_sieve_pinfo_bytes(sieve_rows);
  const std::vector<unsigned int> rowinfo_set_up = read_words(ms.device.d_rowinfo, rowinfo_bytes);
  const std::vector<unsigned int> pinfo_set_up = read_words(ms.device.d_pinfo, pinfo_bytes);
  std::vector<unsigned int> ordered[3];
  for (const mode& m : modes) {
    hostcuda::set_shuffle_order(m.shuffle_seed != 0, m.shuffle_seed);
    hostcuda::set_strict_checks(m.strict);
    ASSERT_EQ(cudaMemcpy(ms.device.d_rowinfo, rowinfo_set_up.data(), rowinfo_bytes, cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaMemcpy(ms.device.d_pinfo, pinfo_set_up.data(), pinfo_bytes, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemset(ms.device.d_sieve_bits, 0x5a, size_bits / 8), cudaSuccess);
    inverse_exponent = 0;
    ms.exponent = 100019;
    gpu_sieve_start_exponent(ms.device, ms.exponent);
    gpu_sieve_start_class(ms.device, ms.exponent, 77777);
    gpu_sieve_fill(ms.settings, ms.device, size_bits);
    const std::vector<unsigned int> got[3] = {read_words(ms.device.d_rowinfo, rowinfo_bytes),
                                              read_words(ms.device.d_pinfo, pinfo_bytes), read_bits()};
    hostcuda::set_shuffle_order(false, 0);
    hostcuda::set_strict_checks(false);
    if (m.shuffle_seed == 0 && !m.strict) {
      for (int i = 0; i < 3; i++) ordered[i] = got[i];
      continue;
    }
    const char* what[3] = {"inverses", "start positions", "bits"};
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(got[i], ordered[i]) << what[i] << ", shuffle seed " << m.shuffle_seed << (m.strict ? ", strict" : "");
  }
}

// One segment of the host form, run as a block of launch `serial` with `next` blocks
// to follow on its worker.
std::vector<unsigned int> host_segment(const unsigned int* pw, unsigned int rows, unsigned int seg_start,
                                       uint64_t serial, uint64_t next) {
  hostcuda::launch_serial = serial;
  hostcuda::blocks_next_on_worker = next;
  std::vector<unsigned int> words(2048);
  segment_sieve_pattern_host(words.data(), pw, seg_start);
  segment_sieve_clears_host(words.data(), pw, rows, seg_start);
  hostcuda::launch_serial = 0;
  hostcuda::blocks_next_on_worker = 0;
  return words;
}

// A worker's run of blocks: each block equals the block sieved on its own (no launch,
// nothing kept), for runs shorter than, as long as and longer than the segments one
// block keeps hits for (eight).
// After a block that kept hits for the next three, a block of another launch (the
// table changed in place), of another table or not the next segment sieves its own.
TEST_F(GpuSieveKernels, KeptHitsServeOnlyTheirLaunchTableAndNextSegment) {
  setup(82486, 1 << 20);  // groups 3, 4 and 5
  if (HasFatalFailure()) return;
  ms.exponent = 66362159;
  gpu_sieve_start_exponent(ms.device, ms.exponent);
  const size_t pinfo_words = gpu_sieve_pinfo_bytes(sieve_rows) / 4;
  gpu_sieve_start_class(ms.device, ms.exponent, 0x123456789abull);
  const std::vector<unsigned int> table_a = read_words(ms.device.d_pinfo, pinfo_words * 4);
  gpu_sieve_start_class(ms.device, ms.exponent, 0x123456789abull + 4620 * 12345);
  const std::vector<unsigned int> table_b = read_words(ms.device.d_pinfo, pinfo_words * 4);
  auto alone = [&](const std::vector<unsigned int>& table, unsigned int segment) {
    return host_segment(table.data(), sieve_rows, segment * 65536, 0, 0);
  };
  ASSERT_NE(alone(table_a, 1), alone(table_b, 1));

  for (unsigned int run : {1u, 2u, 7u, 8u, 9u, 17u}) {
    std::vector<unsigned int> pw = table_a;
    for (unsigned int b = 0; b < run; b++)
      ASSERT_EQ(host_segment(pw.data(), sieve_rows, (5 + b) * 65536, 1000 + run, run - 1 - b), alone(table_a, 5 + b))
          << "run of " << run << ", block " << b;
  }

  struct stale_case {
    const char* what;
    uint64_t serial;  // the keeping block's launch is 77
    bool other_buffer;
    bool changed_in_place;
    unsigned int segment;  // the keeping block's is 0
  };
  const stale_case cases[] = {
      {"the next block of the launch", 77, false, false, 1},
      {"another launch, the table changed in place", 78, false, true, 1},
      {"the same launch, another table", 77, true, false, 1},
      {"the same launch, a segment skipped", 77, false, false, 2},
      {"the same launch, the segment itself again", 77, false, false, 0},
  };
  for (const stale_case& c : cases) {
    std::vector<unsigned int> pw = table_a;
    std::vector<unsigned int> other = table_b;
    host_segment(pw.data(), sieve_rows, 0, 77, 3);
    if (c.changed_in_place) std::copy(table_b.begin(), table_b.end(), pw.begin());
    const unsigned int* table = c.other_buffer ? other.data() : pw.data();
    const std::vector<unsigned int>& want = c.other_buffer || c.changed_in_place ? table_b : table_a;
    EXPECT_EQ(host_segment(table, sieve_rows, c.segment * 65536, c.serial, 0), alone(want, c.segment)) << c.what;
  }
}

}  // namespace
