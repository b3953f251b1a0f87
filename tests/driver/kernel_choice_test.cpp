// The automatic kernel choice for stages of different widths, devices and sieves.
#include <gtest/gtest.h>

#include <string>

#include "driver/kernel_select.h"
#include "driver/krange.h"
#include "kernels/kernel_table.h"

namespace {

// One stage and the kernel name expected for it; bit_max - bit_min is the number of bit levels
// taken at once, so 76, 77 is one level and 78, 80 is two.
struct choice_case {
  int bit_min, bit_max;
  // A request only: the exponent can still turn the GPU sieve off.
  int sieve_on_gpu;
  unsigned int exponent;
  // Changes the order of preference: for 76 to 77 with the GPU sieve, 8 gives barrett87 and 1
  // gives barrett77.
  int cc_major;
  const char* expected;
};

class KernelChoice : public testing::TestWithParam<choice_case> {};

TEST_P(KernelChoice, FirstCoveringKernelOfThePreferenceList) {
  const choice_case& c = GetParam();
  // The minimum exponent is inclusive, so 1055144 keeps the GPU sieve and 1055143 falls back to a
  // kernel without _gs.
  const bool gpu_sieve_on = gpu_sieve_usable(c.sieve_on_gpu, 1055144, c.exponent);
  // Compares the characters of the names, not their addresses.
  EXPECT_STREQ(kernel_name_text(choose_kernel(c.cc_major, gpu_sieve_on, c.bit_min, c.bit_max)), c.expected)
      << c.bit_min << "-" << c.bit_max << " gpu sieve " << c.sieve_on_gpu << " cc " << c.cc_major;
}

// Wide stages rule kernels out: 60 to 70 starts below the 64 bits barrett kernels need, and 78 to
// 80 spans two levels, which excludes barrett87, 88 and 92. No kernel reaches 96 bits, so the last
// case expects the fallback name.
INSTANTIATE_TEST_SUITE_P(Cases, KernelChoice,
                         testing::Values(choice_case{64, 65, 1, 66362159, 8, "barrett76_mul32_gs"},
                                         choice_case{70, 71, 1, 66362159, 8, "barrett76_mul32_gs"},
                                         choice_case{76, 77, 1, 66362159, 8, "barrett87_mul32_gs"},
                                         choice_case{76, 77, 1, 66362159, 1, "barrett77_mul32_gs"},
                                         choice_case{87, 88, 1, 66362159, 8, "barrett88_mul32_gs"},
                                         choice_case{89, 90, 1, 66362159, 8, "barrett92_mul32_gs"},
                                         choice_case{78, 80, 1, 66362159, 8, "95bit_mul32_gs"},
                                         choice_case{60, 70, 1, 66362159, 8, "75bit_mul32_gs"},
                                         choice_case{60, 70, 0, 66362159, 8, "75bit_mul32"},
                                         choice_case{70, 71, 1, 1055143, 8, "barrett76_mul32"},
                                         choice_case{70, 71, 1, 1055144, 8, "barrett76_mul32_gs"},
                                         choice_case{77, 78, 0, 66362159, 1, "barrett87_mul32"},
                                         choice_case{64, 70, 0, 66362159, 1, "barrett76_mul32"},
                                         choice_case{60, 70, 0, 66362159, 1, "71bit_mul24"},
                                         choice_case{60, 72, 0, 66362159, 1, "75bit_mul32"},
                                         choice_case{80, 81, 0, 66362159, 8, "barrett87_mul32"},
                                         choice_case{94, 95, 0, 66362159, 8, "95bit_mul32"},
                                         choice_case{95, 96, 1, 66362159, 8, "UNKNOWN kernel"}));

}  // namespace
