// The stages of one assignment through the real driver on the host device: each stage's
// record lists the factors that stage found, and a resumed stage restores only its own.
#include <gtest/gtest.h>

#include <string>

#include "driver/tf.h"
#include "kernels/kernel_table.h"
#include "support/scratch_folder.h"
#include "support/started_device.h"

namespace {

// Occurrences of `needle` in `text`.
int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// The started device for normal work in the scratch folder.
started_run* working_device() {
  started_run* m = started_device();
  m->settings.mode = MODE_NORMAL;
  m->settings.checkpoints = 1;
  m->settings.print_mode = 0;
  return m;
}

class StageFactors : public ScratchFolderTest {};

// M60001199 has the factor 2 * 11101 * p + 1 between 2^40 and 2^41, and k = 11101 lies
// below the k of the next stage: the record of the second stage must not carry it, and
// each record says F exactly when it lists factors.
TEST_F(StageFactors, EachStageRecordsItsOwnFactors) {
  started_run* m = working_device();
  m->stage.exponent = 60001199;
  m->stage.bit_max_assigned = 42;
  const char* const factor = "\"1332146620199\"";  // 2 * 11101 * 60001199 + 1
  for (int bit_min : {40, 41}) {
    m->stage.bit_min = bit_min;
    m->stage.bit_max_current = bit_min + 1;
    testing::internal::CaptureStdout();
    const stage_outcome outcome = tf(m->settings, m->device, m->stage, nullptr, nullptr, 0, 0, KERNEL_AUTO);
    EXPECT_EQ(outcome.end, stage_end::finished);
    EXPECT_GE(outcome.factors, bit_min == 40 ? 1 : 0);
    testing::internal::GetCapturedStdout();
  }
  const std::string json = read_file("results.json.txt");
  const size_t second = json.find('\n') + 1;
  ASSERT_NE(json.find("\"bitlo\":41", second), std::string::npos) << json;
  const std::string first_record = json.substr(0, second), second_record = json.substr(second);
  EXPECT_EQ(count_of(first_record, factor), 1) << json;
  EXPECT_EQ(count_of(second_record, factor), 0) << "the second stage repeats the first one's factor\n" << json;
  for (const std::string& record : {first_record, second_record})
    EXPECT_EQ(record.find("\"status\":\"F\"") != std::string::npos, record.find("\"factors\"") != std::string::npos)
        << record;
  EXPECT_EQ(count_of(read_file("results.txt"), "1332146620199 [TF:41:42"), 0);
}

}  // namespace
