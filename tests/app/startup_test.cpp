// Launch size, stage splitting and the record's start values.
#include <gtest/gtest.h>

#include <string>

#include "app/assignment_loop.h"
#include "config/run_settings.h"
#include "core/launch_geometry.h"
#include "app/startup.h"
#include "kernels/kernel_table.h"
#include "output/console.h"
#include "pipeline/stage.h"
#include "work/add_file.h"
#include "core/wideint.h"

namespace {

// The start value is 256 threads per multiprocessor, and it doubles while the result stays within
// the limit. 15 multiprocessors start at 3840 and reach 122880, since the next doubling, 245760,
// would pass 131072. Landing exactly on the limit is allowed, as 128 multiprocessors do. 1024
// start at 262144, already above 131072, and keep that value rather than being cut down.
TEST(ThreadsPerGrid, DoublesUpToTheLimitButNeverBelowTheStart) {
  struct {
    int multiprocessors, limit, expected;
  } cases[] = {
      {128, 1048576, 1048576}, {128, 131072, 131072}, {1024, 131072, 262144}, {15, 131072, 122880},
      {2, 131072, 131072},     {1, 1048576, 1048576}, {3, 262144, 196608},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(threads_per_grid_for(c.multiprocessors, c.limit), c.expected) << c.multiprocessors << " " << c.limit;
    // The grid must hold a whole number of blocks, also when the multiprocessor count is not a
    // power of two.
    EXPECT_EQ(threads_per_grid_for(c.multiprocessors, c.limit) % THREADS_PER_BLOCK, 0);
  }
}

// Runtime and driver against the toolkit: no driver at all (version 0) is named as
// such instead of asking for an update.
TEST(CudaVersions, NoDriverOlderDriverAndOtherRuntime) {
  // Rows with driver 0 expect the missing-driver text even when the runtime differs too (13000
  // against 0), so that check has to come first. A driver newer than the toolkit passes, while a
  // runtime that differs is refused.
  struct {
    int toolkit, runtime, driver, result;
    const char* output;
  } cases[] = {
      {12050, 12050, 0, 1, "ERROR: no NVIDIA driver found\n"},
      {13000, 0, 0, 1, "ERROR: no NVIDIA driver found\n"},
      {12050, 12050, 12040, 1,
       "ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!\n"
       "       Please update your graphics driver.\n"},
      {12050, 12040, 12060, 1,
       "ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!\n"},
      {12050, 12050, 12050, 0, ""},
      {12050, 12050, 13000, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.toolkit) + " " + std::to_string(c.runtime) + " " + std::to_string(c.driver));
    // Only one stdout capture can be open at a time, so each pass must reach GetCapturedStdout;
    // the non-fatal EXPECT_EQ between them keeps the pair together.
    testing::internal::CaptureStdout();
    EXPECT_EQ(cuda_versions_verdict(c.toolkit, c.runtime, c.driver), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
  }
}

TEST(Stages, FirstStageSpansAtMostTheLimitButOneLevelAtLeast) {
  // With stages at 1, 60 to 80 stops at 67 for the larger exponent but at 61 for 100003, so the
  // limit depends on the exponent. Starting at 70, already past 67, still advances one level to
  // 71. With stages at 0 the range stays whole and ends at 80.
  struct {
    unsigned int exponent;
    int bit_min, bit_max, stages, expected;
  } cases[] = {
      {66362159, 60, 80, 1, 67}, {66362159, 70, 74, 1, 71}, {66362159, 60, 80, 0, 80},
      {66362159, 60, 61, 1, 61}, {66362159, 1, 40, 1, 40},  {100003, 60, 80, 1, 61},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_stage_bit_max(c.exponent, c.bit_min, c.bit_max, c.stages), c.expected)
        << c.exponent << " " << c.bit_min << "-" << c.bit_max;
}

TEST(Records, StartValues) {
  // Static storage is zeroed before any constructor runs, so nonzero values such as -1 must come
  // from the record's own initializers.
  static stage_record stage;
  EXPECT_EQ(stage.bit_min, -1);
  EXPECT_EQ(stage.bit_max_assigned, -1);
  EXPECT_EQ(stage.bit_max_current, -1);
  static run_settings m;
  EXPECT_STREQ(m.worktodo_file, "worktodo.txt");
  EXPECT_STREQ(m.worktodo_add_file, "worktodo.add");
  EXPECT_STREQ(m.results_file, "results.txt");
  EXPECT_STREQ(m.results_json_file, "results.json.txt");
  EXPECT_STREQ(m.log_file, "zorfel.log");
  // Holds only while no earlier test in the same process has left a log stream open.
  EXPECT_EQ(console_log_stream(), nullptr);
  EXPECT_EQ(m.mode, 0);
  static add_file_watch add_file;
  EXPECT_EQ(add_file.state, 0);
  EXPECT_EQ(add_file.delay_seconds, 0);
  EXPECT_EQ(m.sieve_on_gpu, 0);
  EXPECT_EQ(m.gpu_sieve_size, 67108864);
  EXPECT_EQ(m.gpu_sieve_primes, 82486);
  EXPECT_EQ(m.gpu_sieve_process_size, 16384);
  EXPECT_EQ(m.verbosity, 1);
  EXPECT_EQ(m.selftest_variant, 0);
}

TEST(KernelNames, TextsForEveryIdAndUnknownOutside) {
  // The position in this list is the id. From 75bit_mul32 on, each _gs name sits 8 places after
  // its plain one (2 and 10, 9 and 17); 71bit_mul24 has none.
  const char* expected[] = {"UNKNOWN kernel",     "71bit_mul24",        "75bit_mul32",        "95bit_mul32",
                            "barrett76_mul32",    "barrett77_mul32",    "barrett79_mul32",    "barrett87_mul32",
                            "barrett88_mul32",    "barrett92_mul32",    "75bit_mul32_gs",     "95bit_mul32_gs",
                            "barrett76_mul32_gs", "barrett77_mul32_gs", "barrett79_mul32_gs", "barrett87_mul32_gs",
                            "barrett88_mul32_gs", "barrett92_mul32_gs"};
  for (int id = 0; id <= 17; id++) EXPECT_STREQ(kernel_name_text(id), expected[id]) << id;
  // The ids just outside 0 to 17 get the same text as id 0; a longer table moves the upper one.
  EXPECT_STREQ(kernel_name_text(-1), "UNKNOWN kernel");
  EXPECT_STREQ(kernel_name_text(18), "UNKNOWN kernel");
}

TEST(WideIntegers, WideningTo192) {
  int192 a = int192_from_int72(int72{0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
  EXPECT_EQ(a.d0, 0xFFFFFFFFu);
  EXPECT_EQ(a.d1, 0xFFFFFFFFu);
  EXPECT_EQ(a.d2, 0xFFu);
  EXPECT_EQ(a.d3 | a.d4 | a.d5, 0u);
  // Limbs of 24 bits are repacked into 32: d0 is 1 + (2 << 24) = 0x2000001, and d1 is (2 >> 8) +
  // (3 << 16) = 0x30000.
  int192 b = int192_from_int72(int72{0x1, 0x2, 0x3});
  EXPECT_EQ(b.d0, 0x2000001u);
  EXPECT_EQ(b.d1, 0x30000u);
  EXPECT_EQ(b.d2, 0u);
  // int144 with every limb at its maximum is 2^144 - 1.
  int192 c = int192_from_int144(int144{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
  EXPECT_EQ(c.d0, 0xFFFFFFFFu);
  EXPECT_EQ(c.d1, 0xFFFFFFFFu);
  EXPECT_EQ(c.d2, 0xFFFFFFFFu);
  EXPECT_EQ(c.d3, 0xFFFFFFFFu);
  // 144 bits fill four 32-bit words and leave 16 for d4.
  EXPECT_EQ(c.d4, 0xFFFFu);
  EXPECT_EQ(c.d5, 0u);
  int192 d = int192_from_int96(int96{1, 2, 3});
  EXPECT_EQ(d.d0, 1u);
  EXPECT_EQ(d.d1, 2u);
  EXPECT_EQ(d.d2, 3u);
  EXPECT_EQ(d.d3 | d.d4 | d.d5, 0u);
}

}  // namespace
