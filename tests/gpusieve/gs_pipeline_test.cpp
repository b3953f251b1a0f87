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
#include "core/mystuff.h"
#include "core/result_layout.h"
#include "core/run_modes.h"
#include "core/sieve_geometry.h"
#include "selftest/selftest_cases.h"

namespace {

constexpr unsigned int kExponent = 66362159;
// 6901664537 = 2 * 52 * 66362159 + 1 divides M66362159
constexpr uint64_t kFactorK = 52;

class GsPipeline : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static mystuff_t m;
    mystuff_init(&m);
    m.verbosity = 0;
    m.sieve_on_gpu = 1;
    m.gpu_sieve_size = 4 << 20;  // the smallest bit array keeps passes short
    EXPECT_EQ(gpu_sieve_setup(&m), gpu_sieve_setup_result::ok);
    cudaHostAlloc(&m.h_RES, RESULT_BYTES, cudaHostAllocDefault);
    cudaMalloc(&m.d_RES, RESULT_BYTES);
    shared_ = &m;
  }
  void SetUp() override {
    m_ = shared_;
    m_->mode = MODE_SELFTEST_SHORT;  // quiet: no progress or factor lines
    m_->verbosity = 0;
    m_->exponent = kExponent;
    m_->bit_min = 32;
    m_->bit_max_current = 40;
    m_->shared_mem_per_mp = 102400;
    m_->class_number = static_cast<int>(kFactorK % CLASS_MODULUS);
    m_->classes_done = 1;
    snprintf(m_->progress_header, sizeof(m_->progress_header), "header");
    snprintf(m_->progress_format, sizeof(m_->progress_format), "%%M %%l-%%u |");
  }
  static mystuff_t* shared_;
  mystuff_t* m_ = nullptr;
};
mystuff_t* GsPipeline::shared_ = nullptr;

TEST_F(GsPipeline, OneMoreCandidateThanTheArrayTakesASecondPassOfOneBlock) {
  // a known factor with a k large enough to stand one whole bit array behind k_start
  const selftest_case_t& c = selftest_cases[2];
  m_->exponent = c.exponent;
  m_->bit_min = c.bit_level;
  m_->bit_max_current = c.bit_level + 1;
  const uint64_t bits = static_cast<uint64_t>(m_->gpu_sieve_size);
  const uint64_t k_start = c.k - CLASS_MODULUS * bits;
  int count = -1;
  EXPECT_EQ(class_pipeline_gs(KERNEL_75BIT_MUL32_GS, k_start, c.k, m_, &count), cudaSuccess);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(m_->work_units, static_cast<int>(bits / m_->gpu_sieve_process_size) + 1);
  EXPECT_EQ(m_->class_sieve, sieve_path::gpu);
  EXPECT_FALSE(m_->wait_measured);
  EXPECT_GE(m_->class_msec, 1u);
  const unsigned __int128 q = static_cast<unsigned __int128>(c.k) * c.exponent * 2 + 1;
  EXPECT_EQ(m_->h_RES[3], static_cast<unsigned int>(q));
  EXPECT_EQ(m_->h_RES[2], static_cast<unsigned int>(q >> 32));
}

TEST_F(GsPipeline, ShortClassRunsWholeBlocksOnly) {
  int count = -1;
  EXPECT_EQ(class_pipeline_gs(KERNEL_75BIT_MUL32_GS, kFactorK, kFactorK + CLASS_MODULUS * 20000ull, m_, &count),
            cudaSuccess);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(m_->work_units, 2);  // 20001 members in blocks of 16384
}

TEST_F(GsPipeline, ClassBeyondTheRangeRunsNoPassButPrintsItsLine) {
  m_->mode = MODE_NORMAL;
  m_->header_countdown = 0;
  testing::internal::CaptureStdout();
  int count = -1;
  EXPECT_EQ(class_pipeline_gs(KERNEL_75BIT_MUL32_GS, 1000000, 999999, m_, &count), cudaSuccess);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m_->work_units, 0);
  EXPECT_EQ(out, "header\n66362159   32-40 |\n");
}

TEST_F(GsPipeline, KernelOfTheOtherSieveEndsTheClassWithAnError) {
  testing::internal::CaptureStdout();
  int count = -1;
  EXPECT_EQ(class_pipeline_gs(KERNEL_BARRETT76_MUL32, kFactorK, kFactorK, m_, &count), cudaErrorInvalidValue);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 0);
}

TEST_F(GsPipeline, VerbosityThreeReportsTheSharedMemoryRequirement) {
  m_->verbosity = 3;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(gs_shared_memory_fits(m_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shared_mem_required = 15441 bytes\n");
}

// One byte short: the ERROR lines, and the class must not run (the program ends on it).
TEST_F(GsPipeline, TooLittleSharedMemoryIsReported) {
  const int available = m_->shared_mem_per_mp;
  m_->shared_mem_per_mp = 15440;
  testing::internal::CaptureStdout();
  const bool fits = gs_shared_memory_fits(m_);
  const std::string out = testing::internal::GetCapturedStdout();
  m_->shared_mem_per_mp = 15441;
  EXPECT_TRUE(gs_shared_memory_fits(m_));
  m_->shared_mem_per_mp = available;
  EXPECT_FALSE(fits);
  EXPECT_EQ(out,
            "ERROR: Not enough shared memory available!\n       Need 15441 bytes\n"
            "       You can lower GPUSieveProcessSize or increase GPUSievePrimes to lower\n"
            "       the amount of shared memory needed\n");
}

}  // namespace
