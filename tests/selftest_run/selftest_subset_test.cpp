// A slice of the full self-test through the real driver on the host device: every
// twentieth known factor with every kernel that covers it must be found exactly.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "driver/krange.h"
#include "driver/tf.h"
#include "gpusieve/gpusieve.h"
#include "main/mystuff.h"
#include "main/startup.h"
#include "selftest/selftest_cases.h"
#include "sieve/cpu_sieve.h"

namespace {

TEST(SelftestSubset, EveryTwentiethCaseWithEveryCoveringKernel) {
  static mystuff_t m;
  mystuff_init(&m);
  m.verbosity = 0;
  testing::internal::CaptureStdout();
  read_settings_from(&m, "/nonexistent/zorfel.ini");  // the defaults, GPU sieve on
  m.threads_per_grid_max = 131072;
  ASSERT_EQ(select_device(&m, 0), 0);
  ASSERT_EQ(allocate_buffers(&m), 0);
  cpu_sieve_setup();
  gpu_sieve_setup(&m);
  testing::internal::GetCapturedStdout();
  m.sieve_primes_ceiling = m.sieve_primes_max;
  m.mode = MODE_SELFTEST_SHORT;
  m.random_selftest_offset = 12345678;

  const int kernel_order[] = {10, 11, 1, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9};
  int tests = 0;
  for (int i = 0; i < selftest_case_count; i += 20) {
    const selftest_case_t& c = selftest_cases[i];
    m.exponent = c.exponent;
    m.bit_min = c.bit_level;
    m.bit_max_assigned = m.bit_max_current = c.bit_level + 1;
    for (int kernel : kernel_order) {
      if (!kernel_covers(kernel, &m)) continue;
      testing::internal::CaptureStdout();
      const int verdict = tf(&m, static_cast<int>(c.k % CLASS_MODULUS), c.k, kernel);
      std::string out = testing::internal::GetCapturedStdout();
      tests++;
      EXPECT_EQ(verdict, 0) << "case " << i << " M" << c.exponent << " k " << c.k << " with "
                            << kernel_name_text(kernel) << "\n"
                            << out;
    }
  }
  EXPECT_GT(tests, 1300);
  shutdown(&m);
}

}  // namespace
