// The class frame with a stand-in candidate source on the host device: what the source
// finds before it runs (the launch arguments, a cleared factor count), what the frame
// makes of its report (the read-back factors, the statistics), the order of the progress
// line, the source's after-progress step and the factor lines, and which error ends the
// class.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/run_settings.h"
#include "core/cuda.h"
#include "core/device_context.h"
#include "core/result_layout.h"
#include "core/run_modes.h"
#include "kernels/kernel_list.h"
#include "kernels/tf_kernels.h"
#include "output/progress.h"
#include "pipeline/class_frame.h"
#include "pipeline/stage.h"

namespace {

constexpr unsigned int kExponent = 66362159;
// 6901664537 = 2 * 52 * 66362159 + 1 divides M66362159.
constexpr unsigned long long kFactor = 6901664537ull;

// What the stand-in source sees and does.
struct source_script {
  unsigned int count_seen = 0xFFFFFFFFu;  // the result count on the device when the source starts
  tf_kernel_args args_seen = {};
  int factors_to_write = 0;  // copies of kFactor the source "finds"
  candidate_tally tally;
  cudaError_t error_to_leave_pending = cudaSuccess;
};
source_script script;

candidate_tally scripted_test_candidates(const run_settings&, const device_context& device, const stage_record&,
                                         const class_job&, tf_kernel_args& args) {
  script.args_seen = args;
  cudaMemcpy(&script.count_seen, device.d_RES, sizeof(unsigned int), cudaMemcpyDeviceToHost);
  unsigned int res[RESULT_WORDS] = {};
  res[0] = static_cast<unsigned int>(script.factors_to_write);
  for (int i = 0; i < script.factors_to_write; i++) {
    res[3 * i + 2] = static_cast<unsigned int>(kFactor >> 32);
    res[3 * i + 3] = static_cast<unsigned int>(kFactor);
  }
  cudaMemcpy(device.d_RES, res, RESULT_BYTES, cudaMemcpyHostToDevice);
  if (script.error_to_leave_pending == cudaErrorInvalidValue) cudaMemset(nullptr, 0, 4);
  if (script.error_to_leave_pending == cudaErrorInvalidDevice) cudaSetDevice(1);
  return script.tally;
}

// Marks its place in the output and leaves a trace in the stage.
void scripted_after_progress_line(const run_settings&, stage_record& stage, const class_stats& stats) {
  printf("after the progress line of class %d\n", stats.class_number);
  stage.sieve_primes = 1234;
}

constexpr candidate_source SCRIPTED = {scripted_test_candidates, scripted_after_progress_line};

class ClassFrame : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static device_context device;
    cudaMalloc(&device.d_RES, RESULT_BYTES);
    cudaHostAlloc(&device.h_RES, RESULT_BYTES, cudaHostAllocDefault);
    device_ = &device;
  }
  void SetUp() override {
    script = source_script();
    settings_ = run_settings();
    settings_.mode = MODE_SELFTEST_SHORT;  // quiet: no progress or factor lines
    snprintf(settings_.results_file, sizeof(settings_.results_file), "/nonexistent/results.txt");
    snprintf(settings_.progress_header, sizeof(settings_.progress_header), "header");
    snprintf(settings_.progress_format, sizeof(settings_.progress_format), "%%M %%l-%%u |");
    stage_ = stage_record();
    stage_.exponent = kExponent;
    stage_.bit_min = 32;
    stage_.bit_max_current = 40;
    // What an earlier class left in the result buffer.
    unsigned int stale[RESULT_WORDS] = {7, 1, 2, 3};
    cudaMemcpy(device_->d_RES, stale, RESULT_BYTES, cudaMemcpyHostToDevice);
    (void)cudaGetLastError();
  }
  class_result run(const candidate_source& source = SCRIPTED) {
    const class_job job = {KERNEL_75BIT_MUL32, 52, 52, 52 + 4620 * 1000ull};
    return run_class_frame(settings_, *device_, stage_, job, source);
  }
  static device_context* device_;
  run_settings settings_;
  stage_record stage_;
};
device_context* ClassFrame::device_ = nullptr;

TEST_F(ClassFrame, SourceStartsOnAClearedCountWithTheStagesArguments) {
  run();
  EXPECT_EQ(script.count_seen, 0u);
  int low_bits = 0, start_power_exp = 0;
  compute_start_power(kExponent, 32, &low_bits, &start_power_exp);
  EXPECT_EQ(script.args_seen.exponent, kExponent);
  EXPECT_EQ(script.args_seen.bit_min, 32);
  EXPECT_EQ(script.args_seen.low_bits, low_bits);
  EXPECT_EQ(script.args_seen.start_power_exp, start_power_exp);
  EXPECT_EQ(script.args_seen.d_results, device_->d_RES);
}

TEST_F(ClassFrame, FactorsAndStatisticsOfTheSourceMakeTheResult) {
  script.factors_to_write = 2;
  script.tally.sieve = sieve_path::gpu;
  script.tally.work_units = 17;
  script.tally.candidates_per_unit = 8192;
  script.tally.sieve_primes = 82486;
  script.tally.wait_us = 5000000;  // not measured: no waiting share
  const class_result r = run();
  EXPECT_EQ(r.error, cudaSuccess);
  EXPECT_EQ(r.found, 2);
  EXPECT_EQ(device_->h_RES[0], 2u);
  EXPECT_EQ(device_->h_RES[6], static_cast<unsigned int>(kFactor));
  EXPECT_EQ(r.stats.class_number, 52);
  EXPECT_EQ(r.stats.sieve, sieve_path::gpu);
  EXPECT_EQ(r.stats.work_units, 17);
  EXPECT_EQ(r.stats.candidates_per_unit, 8192);
  EXPECT_EQ(r.stats.sieve_primes, 82486);
  EXPECT_GE(r.stats.msec, 1u);
  EXPECT_FALSE(r.stats.wait_measured);
  EXPECT_EQ(r.stats.wait_percent, 0.0f);
}

// In percent of the class's time: wait_us / (msec * 1000) * 100.
TEST_F(ClassFrame, WaitingShareIsInPercentOfTheClassTime) {
  script.tally.wait_measured = true;
  script.tally.wait_us = 1000000000ull;
  const class_result r = run();
  EXPECT_TRUE(r.stats.wait_measured);
  EXPECT_NEAR(r.stats.wait_percent * static_cast<double>(r.stats.msec), 1e8, 1e2);
}

TEST_F(ClassFrame, ProgressLineThenTheSourcesStepThenTheFactors) {
  settings_.mode = MODE_NORMAL;
  script.factors_to_write = 1;
  reset_progress_header();
  testing::internal::CaptureStdout();
  const class_result r = run();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(stage_.sieve_primes, 1234);
  const size_t progress = out.find("header\n66362159   32-40 |\n");
  const size_t step = out.find("after the progress line of class 52\n");
  const size_t factor = out.find("M66362159 has a factor: 6901664537\n");
  ASSERT_NE(progress, std::string::npos) << out;
  ASSERT_NE(step, std::string::npos) << out;
  ASSERT_NE(factor, std::string::npos) << out;
  EXPECT_LT(progress, step);
  EXPECT_LT(step, factor);
}

// The source's own error ends the class before an error the runtime holds pending; either
// way the pending error is taken, so the next class starts without one.
TEST_F(ClassFrame, TheSourcesErrorBeforeThePendingOne) {
  struct error_case {
    cudaError_t from_source;
    cudaError_t pending;
    cudaError_t expected;
  };
  const error_case cases[] = {
      {cudaSuccess, cudaSuccess, cudaSuccess},
      {cudaSuccess, cudaErrorInvalidDevice, cudaErrorInvalidDevice},
      {cudaErrorLaunchFailure, cudaSuccess, cudaErrorLaunchFailure},
      {cudaErrorLaunchFailure, cudaErrorInvalidValue, cudaErrorLaunchFailure},
  };
  for (const error_case& c : cases) {
    script.tally.error = c.from_source;
    script.error_to_leave_pending = c.pending;
    EXPECT_EQ(run().error, c.expected) << "source " << c.from_source << ", pending " << c.pending;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
}

}  // namespace
