// The commented zorfel.ini shipped with the program: every key of the settings table
// with its default and range, nothing else, and a first start reads it without a
// single warning.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/settings_table.h"

namespace {

const char* const kShippedIni = ZORFEL_SOURCE_DIR "/zorfel.ini";

// Gives an empty list when the file cannot be opened, which the first test rules out before it
// looks at lines. The line feed is removed, but a carriage return would stay and fail the exact
// comparison below.
std::vector<std::string> shipped_lines() {
  std::ifstream in(kShippedIni);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_integer_row(const setting_t& row) { return row.rule != RULE_TEXT; }

// Integer and text rows keep their default in different members; both come back as they have to
// stand after the equals sign.
std::string default_of(const setting_t& row) {
  return is_integer_row(row) ? std::to_string(row.default_value) : std::string(row.default_text);
}

TEST(ShippedIni, EveryKeyOnceWithItsDefaultAndItsRangeInTheCommentAbove) {
  const std::vector<std::string> lines = shipped_lines();
  ASSERT_FALSE(lines.empty()) << "cannot read " << kShippedIni;
  for (const setting_t& row : settings_table) {
    SCOPED_TRACE(row.key);
    // The equals sign is part of the prefix, so SievePrimes does not match the line of
    // SievePrimesMin.
    const std::string prefix = std::string(row.key) + "=";
    int found = 0;
    for (size_t i = 0; i < lines.size(); i++) {
      if (lines[i].compare(0, prefix.size(), prefix) != 0) continue;
      found++;
      EXPECT_EQ(lines[i], prefix + default_of(row));
      if (!is_integer_row(row)) continue;
      // The comment block directly above the key names its limits and default.
      std::string comment;
      // Walks upwards from the line above the key and puts each line in front of the text, so the
      // block stays in reading order. It ends at the first line not starting with # or at the top
      // of the file.
      for (size_t j = i; j > 0 && lines[j - 1].compare(0, 1, "#") == 0; j--) comment = lines[j - 1] + "\n" + comment;
      EXPECT_NE(comment.find(std::to_string(row.min)), std::string::npos) << comment;
      EXPECT_NE(comment.find(std::to_string(row.max)), std::string::npos) << comment;
      // The full stop matters: without it a default of 3 would also be found in "default 30".
      EXPECT_NE(comment.find("default " + default_of(row) + "."), std::string::npos) << comment;
    }
    // Counting catches a key that is missing and one that is set twice, where the reader would use
    // the first line only.
    EXPECT_EQ(found, 1) << "lines setting " << row.key;
  }
}

TEST(ShippedIni, SetsNoKeyTheProgramDoesNotKnow) {
  for (const std::string& line : shipped_lines()) {
    if (line.empty() || line[0] == '#') continue;
    // Without an equals sign the whole line becomes the key, so stray text is reported as an
    // unknown key.
    const std::string key = line.substr(0, line.find('='));
    bool known = false;
    for (const setting_t& row : settings_table) known |= key == row.key;
    EXPECT_TRUE(known) << line;
  }
}

// Reading the shipped file prints the echo and no warning, and gives the same values
// as the defaults of a start without any settings file.
TEST(ShippedIni, FirstStartWithItWarnsAboutNothingAndRunsOnTheDefaults) {
  run_settings shipped, defaults;
  testing::internal::CaptureStdout();
  read_settings_from(&shipped, kShippedIni);
  const std::string output = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  read_settings_from(&defaults, ZORFEL_SOURCE_DIR "/no-such-settings-file.ini");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
  // Shows that the echo was printed at all; silent output would pass the check above.
  EXPECT_NE(output.find("  SievePrimes               25000\n"), std::string::npos) << output;
  using F = int run_settings::*;
  // A new int setting has to be added to this list by hand, or its shipped value goes uncompared.
  const F fields[] = {&run_settings::sieve_primes,
                      &run_settings::sieve_primes_adjust,
                      &run_settings::sieve_primes_min,
                      &run_settings::sieve_primes_max,
                      &run_settings::num_streams,
                      &run_settings::cpu_streams,
                      &run_settings::threads_per_grid_max,
                      &run_settings::sieve_on_gpu,
                      &run_settings::gpu_sieve_primes,
                      &run_settings::gpu_sieve_size,
                      &run_settings::gpu_sieve_process_size,
                      &run_settings::checkpoints,
                      &run_settings::checkpoint_delay,
                      &run_settings::work_file_add_delay,
                      &run_settings::stages,
                      &run_settings::stop_after_factor,
                      &run_settings::print_mode,
                      &run_settings::allow_sleep,
                      &run_settings::time_stamp_in_results,
                      &run_settings::host_threads};
  for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); i++)
    EXPECT_EQ(shipped.*fields[i], defaults.*fields[i]) << "field " << i;
  EXPECT_STREQ(shipped.v5_user_id, defaults.v5_user_id);
  EXPECT_STREQ(shipped.computer_id, defaults.computer_id);
  EXPECT_STREQ(shipped.progress_header, defaults.progress_header);
  EXPECT_STREQ(shipped.progress_format, defaults.progress_format);
}

}  // namespace
