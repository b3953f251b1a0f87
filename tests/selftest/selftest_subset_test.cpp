// A slice of the full self-test through the real driver on the host device: every
// twentieth known factor with every kernel that covers it must be found exactly.
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "driver/krange.h"
#include "driver/tf.h"
#include "gpusieve/gpusieve.h"
#include "app/startup.h"
#include "kernels/kernel_table.h"
#include "selftest/selftest.h"
#include "selftest/selftest_cases.h"
#include "sieve/cpu_sieve.h"
#include "support/started_device.h"

namespace {

// The started device for quiet self-test runs.
started_run* selftest_device() {
  started_run* m = started_device();
  m->settings.mode = MODE_SELFTEST_SHORT;
  m->stage.random_selftest_offset = 12345678;
  m->settings.selftest_variant = 0;
  return m;
}

// Whether `kernel` covers the stage the run's records hold.
bool covers(const started_run& m, int kernel) {
  return kernel_covers(kernel, m.stage.bit_min, m.stage.bit_max_current,
                       gpu_sieve_usable(m.settings.sieve_on_gpu, m.device.gpu_sieve_min_exponent, m.stage.exponent));
}

// Runs case i with kernel through tf() and expects the pass verdict.
void expect_found(started_run* m, int i, int kernel) {
  const selftest_case_t& c = selftest_cases[i];
  m->stage.exponent = c.exponent;
  m->stage.bit_min = c.bit_level;
  m->stage.bit_max_assigned = m->stage.bit_max_current = c.bit_level + 1;
  ASSERT_TRUE(covers(*m, kernel)) << i << " " << kernel_name_text(kernel);
  testing::internal::CaptureStdout();
  const stage_outcome outcome = tf(m->settings, m->device, m->stage, nullptr, nullptr,
                                   static_cast<int>(c.k % CLASS_MODULUS), c.k, kernel, check_selftest_factor);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(outcome.end == stage_end::finished && outcome.verdict == selftest_verdict::passed)
      << "case " << i << " M" << c.exponent << " k " << c.k << " with " << kernel_name_text(kernel) << "\n"
      << out;
}

TEST(SelftestSubset, WideWindowOfTheSecondVariantFindsTheFactorsToo) {
  started_run* m = selftest_device();
  m->settings.selftest_variant = 2;  // a window of 2e11 values of k: many tables and blocks per class
  expect_found(m, 2, KERNEL_BARRETT76_MUL32_GS);
  expect_found(m, 2, KERNEL_BARRETT76_MUL32);
  expect_found(m, 1547, KERNEL_BARRETT92_MUL32);
  expect_found(m, 2700, KERNEL_75BIT_MUL32);
}

TEST(SelftestSubset, EveryTwentiethCaseWithEveryCoveringKernel) {
  started_run& m = *selftest_device();

  const int kernel_order[] = {10, 11, 1, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9};
  int tests = 0;
  for (int i = 0; i < selftest_case_count; i += 20) {
    const selftest_case_t& c = selftest_cases[i];
    m.stage.exponent = c.exponent;
    m.stage.bit_min = c.bit_level;
    m.stage.bit_max_assigned = m.stage.bit_max_current = c.bit_level + 1;
    for (int kernel : kernel_order) {
      if (!covers(m, kernel)) continue;
      testing::internal::CaptureStdout();
      const stage_outcome outcome = tf(m.settings, m.device, m.stage, nullptr, nullptr,
                                       static_cast<int>(c.k % CLASS_MODULUS), c.k, kernel, check_selftest_factor);
      std::string out = testing::internal::GetCapturedStdout();
      tests++;
      EXPECT_TRUE(outcome.end == stage_end::finished && outcome.verdict == selftest_verdict::passed)
          << "case " << i << " M" << c.exponent << " k " << c.k << " with " << kernel_name_text(kernel) << "\n"
          << out;
    }
  }
  EXPECT_GT(tests, 1300);
}

}  // namespace
