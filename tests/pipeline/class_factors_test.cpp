// The factors of a class as read back: in normal work a factor the host's own check
// rejects is discarded and the others move up; the self-test modes take the report as it is.
#include <gtest/gtest.h>

#include <string>

#include "config/run_settings.h"
#include "core/device_context.h"
#include "kernels/kernel_list.h"
#include "pipeline/class_factors.h"
#include "pipeline/stage.h"

namespace {

// 6901664537 = 2 * 52 * 66362159 + 1 and 9157977943 = 2 * 69 * 66362159 + 1 divide M66362159.
constexpr unsigned long long kFactorA = 6901664537ull;
// Above 2^32, as all three values are, so both words are in use: 9157977943 = 2 * 4294967296 +
// 568043351.
constexpr unsigned long long kFactorB = 9157977943ull;
// 6901664537 + 132724318 = 7034388855, that is 2 * 53 * 66362159 + 1; this number appears in the
// expected messages.
constexpr unsigned long long kWrong = 6901664537ull + 2 * 66362159ull;  // right form, not a factor

// Word 0 of the buffer is the count; slot n takes words 3n + 1 to 3n + 3, highest word first. A
// 64-bit value leaves the top word 0. The count is left to the caller.
void put(unsigned int* res, int slot, unsigned long long q) {
  res[3 * slot + 1] = 0;
  res[3 * slot + 2] = static_cast<unsigned int>(q >> 32);
  res[3 * slot + 3] = static_cast<unsigned int>(q);
}

struct fixture {
  run_settings settings;
  device_context device;
  stage_record stage;
  unsigned int res[RESULT_WORDS] = {};
  fixture(int mode) {
    settings.mode = mode;
    stage.exponent = 66362159;
    stage.bit_min = 32;
    stage.bit_max_current = 34;
    // Points into this object, so a copy of the fixture would still refer to the buffer of the
    // first one.
    device.h_RES = res;
    snprintf(settings.results_file, sizeof(settings.results_file), "/nonexistent/results.txt");
    snprintf(stage.kernel_name, sizeof(stage.kernel_name), "75bit_mul32");
  }
};

TEST(ClassFactors, WrongFactorIsDiscardedAndTheOthersMoveUp) {
  static fixture f(MODE_NORMAL);
  f.res[0] = 3;
  put(f.res, 0, kWrong);
  put(f.res, 1, kFactorA);
  put(f.res, 2, kFactorB);
  testing::internal::CaptureStdout();
  const int count = report_class_factors(f.settings, f.device, f.stage, KERNEL_75BIT_MUL32);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(f.res[0], 2u);
  // Words 3 and 6 are the low words of slots 0 and 1, where the two true factors must now stand.
  EXPECT_EQ(f.res[3], static_cast<unsigned int>(kFactorA));
  EXPECT_EQ(f.res[6], static_cast<unsigned int>(kFactorB));
  EXPECT_EQ(f.stage.incorrect_factors, 1);
  EXPECT_NE(out.find("ERROR: discarding incorrect factor 7034388855 reported by the GPU for M66362159\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("M66362159 has a factor: 6901664537\n"), std::string::npos);
  EXPECT_NE(out.find("M66362159 has a factor: 9157977943\n"), std::string::npos);
  EXPECT_EQ(out.find("has a factor: 7034388855"), std::string::npos);
}

TEST(ClassFactors, CountedFactorsBeyondTheSlotsKeepCounting) {
  static fixture f(MODE_NORMAL);
  // More factors counted than slots to hold them; only the stored ones can be checked.
  f.res[0] = 12;
  for (int i = 0; i < RESULT_SLOTS; i++) put(f.res, i, i == 4 ? kWrong : kFactorA);
  testing::internal::CaptureStdout();
  const int count = report_class_factors(f.settings, f.device, f.stage, KERNEL_75BIT_MUL32);
  std::string out = testing::internal::GetCapturedStdout();
  // 12 counted less the one rejected in slot 4.
  EXPECT_EQ(count, 11);
  // Still the 2 beyond the slots: the rejected factor lowers the total but is not added to those
  // not shown.
  EXPECT_NE(out.find("M66362159: 2 additional factors not shown\n"), std::string::npos) << out;
}

TEST(ClassFactors, SelftestModesJudgeTheRawReport) {
  static fixture f(MODE_SELFTEST_FULL);
  f.res[0] = 2;
  put(f.res, 0, kWrong);
  put(f.res, 1, kFactorA);
  testing::internal::CaptureStdout();
  const int count = report_class_factors(f.settings, f.device, f.stage, KERNEL_75BIT_MUL32);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 2);
  // The wrong factor keeps slot 0 and its place in the count.
  EXPECT_EQ(f.res[3], static_cast<unsigned int>(kWrong));
  EXPECT_EQ(f.stage.incorrect_factors, 0);
  EXPECT_EQ(out.find("discarding"), std::string::npos);
}

}  // namespace
