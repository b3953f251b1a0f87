// The per-class loop of the GPU-sieve kernels on the host device: passes and blocks,
// a factor found in a later pass, an empty class, the shared-memory report and check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "gpusieve/gpusieve.h"
#include "gpusieve/pipeline_gs.h"
#include "kernels/kernel_list.h"
#include "core/cuda.h"
#include "config/run_settings.h"
#include "core/device_context.h"
#include "core/result_layout.h"
#include "core/run_modes.h"
#include "core/sieve_geometry.h"
#include "output/progress.h"
#include "pipeline/stage.h"
#include "selftest/selftest_cases.h"

namespace {

// Runs class_pipeline_gs on the host device and checks the class_result it returns, the words left
// in h_RES and the text it prints. The sieve and the result buffers are set up once for the suite,
// in static records that the tests share. SetUp then puts back the mode, verbosity, stage and
// shared-memory size before each test, so one test's changes do not reach the next. The class
// tests choose k_start and k_max to get one candidate more than a bit array holds, two blocks, or
// nothing at all; the last two tests call gs_shared_memory_fits directly and run no class.
constexpr unsigned int kExponent = 66362159;
// 6901664537 = 2 * 52 * 66362159 + 1 divides M66362159
constexpr uint64_t kFactorK = 52;
constexpr int kClass = static_cast<int>(kFactorK % CLASS_MODULUS);

// The records a class pipeline takes.
struct pipeline_records {
  run_settings settings;
  device_context device;
  stage_record stage;
};

class GsPipeline : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, because shared_ keeps pointing at these records after this function has returned.
    static pipeline_records m;
    m.settings.verbosity = 0;
    m.settings.sieve_on_gpu = 1;
    m.settings.gpu_sieve_size = 4 << 20;  // the smallest bit array keeps passes short
    EXPECT_EQ(gpu_sieve_setup(m.settings, m.device), gpu_sieve_setup_result::ok);
    cudaHostAlloc(&m.device.h_RES, RESULT_BYTES, cudaHostAllocDefault);
    cudaMalloc(&m.device.d_RES, RESULT_BYTES);
    shared_ = &m;
  }
  // Runs the class of kFactorK's class number from k_start to k_max.
  class_result run_class(int kernel, uint64_t k_start, uint64_t k_max) {
    // The class number passed is kClass whatever k_start is, so a test that starts elsewhere still
    // gets kClass back in its stats.
    return class_pipeline_gs(m_->settings, m_->device, m_->stage, kernel, kClass, k_start, k_max);
  }
  void SetUp() override {
    m_ = shared_;
    m_->settings.mode = MODE_SELFTEST_SHORT;  // quiet: no progress or factor lines
    m_->settings.verbosity = 0;
    // With these values the factor for kFactorK is in range: 6901664537 lies between 2^32 and
    // 2^33.
    m_->stage.exponent = kExponent;
    m_->stage.bit_min = 32;
    m_->stage.bit_max_current = 40;
    m_->device.shared_mem_per_mp = 102400;
    m_->stage.classes_done = 1;
    snprintf(m_->settings.progress_header, sizeof(m_->settings.progress_header), "header");
    // snprintf turns each doubled percent sign into one, so the stored format is "%M %l-%u |",
    // which the progress line later fills with the exponent and the bit limits.
    snprintf(m_->settings.progress_format, sizeof(m_->settings.progress_format), "%%M %%l-%%u |");
  }
  static pipeline_records* shared_;
  pipeline_records* m_ = nullptr;
};
pipeline_records* GsPipeline::shared_ = nullptr;

TEST_F(GsPipeline, OneMoreCandidateThanTheArrayTakesASecondPassOfOneBlock) {
  // a known factor with a k large enough to stand one whole bit array behind k_start
  const selftest_case_t& c = selftest_cases[2];
  m_->stage.exponent = c.exponent;
  m_->stage.bit_min = c.bit_level;
  m_->stage.bit_max_current = c.bit_level + 1;
  const uint64_t bits = static_cast<uint64_t>(m_->settings.gpu_sieve_size);
  // Candidate i stands for k_start + i * CLASS_MODULUS, so c.k is candidate number `bits`:
  // candidates 0 to 4194303 fill the first pass and the factor is the first bit of the second. The
  // subtraction is unsigned, so the case must have a k above CLASS_MODULUS * bits.
  const uint64_t k_start = c.k - CLASS_MODULUS * bits;
  const class_result r = run_class(KERNEL_75BIT_MUL32_GS, k_start, c.k);
  EXPECT_EQ(r.error, cudaSuccess);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.stats.class_number, kClass);
  // With blocks of 16384 the full pass counts 4194304 / 16384 = 256 units, and the one remaining
  // candidate costs a whole block more: 257.
  EXPECT_EQ(r.stats.work_units, static_cast<int>(bits / m_->settings.gpu_sieve_process_size) + 1);
  EXPECT_EQ(r.stats.candidates_per_unit, m_->settings.gpu_sieve_process_size);
  EXPECT_EQ(r.stats.sieve_primes, m_->device.gpu_sieve_primes);
  EXPECT_EQ(r.stats.sieve, sieve_path::gpu);
  EXPECT_FALSE(r.stats.wait_measured);
  EXPECT_GE(r.stats.msec, 1u);
  const unsigned __int128 q = static_cast<unsigned __int128>(c.k) * c.exponent * 2 + 1;
  // The result words run from high to low, so word 3 holds the lowest 32 bits of the factor and
  // word 2 the next 32.
  EXPECT_EQ(m_->device.h_RES[3], static_cast<unsigned int>(q));
  EXPECT_EQ(m_->device.h_RES[2], static_cast<unsigned int>(q >> 32));
}

TEST_F(GsPipeline, ShortClassRunsWholeBlocksOnly) {
  // The factor is the very first candidate, and k_max is itself a member, hence 20001 rather than
  // 20000.
  const class_result r = run_class(KERNEL_75BIT_MUL32_GS, kFactorK, kFactorK + CLASS_MODULUS * 20000ull);
  EXPECT_EQ(r.error, cudaSuccess);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.stats.work_units, 2);  // 20001 members in blocks of 16384
}

TEST_F(GsPipeline, ClassBeyondTheRangeRunsNoPassButPrintsItsLine) {
  m_->settings.mode = MODE_NORMAL;
  // Makes the header due again, so the expected text does not depend on what earlier tests
  // printed.
  reset_progress_header();
  testing::internal::CaptureStdout();
  // k_start lies one above k_max, which makes the class empty; that is a success with zero work
  // units, not an error.
  const class_result r = run_class(KERNEL_75BIT_MUL32_GS, 1000000, 999999);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.error, cudaSuccess);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.stats.work_units, 0);
  EXPECT_EQ(out, "header\n66362159   32-40 |\n");
}

TEST_F(GsPipeline, KernelOfTheOtherSieveEndsTheClassWithAnError) {
  testing::internal::CaptureStdout();
  // The single candidate is the known factor, so a count of 0 shows that no result was taken from
  // this kernel.
  const class_result r = run_class(KERNEL_BARRETT76_MUL32, kFactorK, kFactorK);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.error, cudaErrorInvalidValue);
  EXPECT_EQ(r.found, 0);
}

TEST_F(GsPipeline, VerbosityThreeReportsTheSharedMemoryRequirement) {
  m_->settings.verbosity = 3;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(gs_shared_memory_fits(m_->settings, m_->device));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shared_mem_required = 15441 bytes\n");
}

// One byte short: the ERROR lines, and the class must not run (the program ends on it).
TEST_F(GsPipeline, TooLittleSharedMemoryIsReported) {
  const int available = m_->device.shared_mem_per_mp;
  m_->device.shared_mem_per_mp = 15440;
  testing::internal::CaptureStdout();
  // The answer is kept and checked after the capture ends, so a failure message does not land in
  // the captured text.
  const bool fits = gs_shared_memory_fits(m_->settings, m_->device);
  const std::string out = testing::internal::GetCapturedStdout();
  // 15441 passes where 15440 failed, which pins the limit to the exact byte.
  m_->device.shared_mem_per_mp = 15441;
  EXPECT_TRUE(gs_shared_memory_fits(m_->settings, m_->device));
  m_->device.shared_mem_per_mp = available;
  EXPECT_FALSE(fits);
  EXPECT_EQ(out,
            "ERROR: Not enough shared memory available!\n       Need 15441 bytes\n"
            "       You can lower GPUSieveProcessSize or increase GPUSievePrimes to lower\n"
            "       the amount of shared memory needed\n");
}

}  // namespace
