// Whole settings files against recorded output: for each file of golden/input/ (and the
// shipped zorfel.ini, and no file at all) the console output of read_settings_from() at
// verbosities 0, 1 and 2 and the values it leaves in every settings field must match
// golden/<case>.txt byte for byte, and no other field of the settings may change.
//
// The golden files record the reader's behaviour as it was when they were written; a
// change to any warning, echo line, default, limit or clamp shows up as a difference.
// To record them anew (only for an intended change of behaviour), run the program with
// ZORFEL_WRITE_GOLDEN=1 and review the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "config/run_settings.h"
#include "config/settings.h"

namespace {

const std::string kGoldenDir = ZORFEL_SOURCE_DIR "/tests/config/golden";

struct golden_case {
  const char* name;
  std::string settings_file;  // read as given; a path that does not exist means no file
};

std::string input(const char* name) { return kGoldenDir + "/input/" + name + ".ini"; }

const golden_case GOLDEN_CASES[] = {
    {"shipped", ZORFEL_SOURCE_DIR "/zorfel.ini"},
    {"missing", kGoldenDir + "/input/no-such-file.ini"},
    {"empty", input("empty")},
    {"all_set", input("all_set")},
    {"all_set_crlf", input("all_set_crlf")},
    {"no_final_line_end", input("no_final_line_end")},
    {"low", input("low")},
    {"high", input("high")},
    {"int_max", input("int_max")},
    {"int_min", input("int_min")},
    {"non_numeric", input("non_numeric")},
    {"lenient_numbers", input("lenient_numbers")},
    {"not_key_lines", input("not_key_lines")},
    {"duplicates", input("duplicates")},
    // SievePrimesMin / SievePrimesMax against the accepted SievePrimes
    {"sieve_bounds_outside", input("sieve_bounds_outside")},
    {"sieve_bounds_equal", input("sieve_bounds_equal")},
    {"sieve_bounds_top", input("sieve_bounds_top")},
    {"sieve_bounds_bottom", input("sieve_bounds_bottom")},
    {"sieve_bounds_after_clamp", input("sieve_bounds_after_clamp")},
    {"sieve_bounds_default_depth", input("sieve_bounds_default_depth")},
    // the GPU-sieve keys only with SieveOnGPU=1
    {"gpu_sieve_off", input("gpu_sieve_off")},
    // GPUSieveProcessSize: a multiple of 8, its limits, a divisor of GPUSieveSize
    {"gpu_process_0", input("gpu_process_0")},
    {"gpu_process_9", input("gpu_process_9")},
    {"gpu_process_12", input("gpu_process_12")},
    {"gpu_process_20", input("gpu_process_20")},
    {"gpu_process_44", input("gpu_process_44")},
    {"gpu_process_minus_5", input("gpu_process_minus_5")},
    {"gpu_process_minus_8", input("gpu_process_minus_8")},
    {"gpu_process_24_of_4", input("gpu_process_24_of_4")},
    {"gpu_process_24_of_64", input("gpu_process_24_of_64")},
    {"gpu_process_24_of_96", input("gpu_process_24_of_96")},
    {"gpu_process_32_of_4", input("gpu_process_32_of_4")},
    {"gpu_process_24_of_clamped_200", input("gpu_process_24_of_clamped_200")},
    {"gpu_process_32_of_clamped_3", input("gpu_process_32_of_clamped_3")},
    {"gpu_process_missing_size_4", input("gpu_process_missing_size_4")},
};

struct int_field {
  const char* name;
  int run_settings::*field;
};

const int_field INT_FIELDS[] = {
    {"sieve_primes", &run_settings::sieve_primes},
    {"sieve_primes_adjust", &run_settings::sieve_primes_adjust},
    {"sieve_primes_min", &run_settings::sieve_primes_min},
    {"sieve_primes_max", &run_settings::sieve_primes_max},
    {"num_streams", &run_settings::num_streams},
    {"cpu_streams", &run_settings::cpu_streams},
    {"threads_per_grid_max", &run_settings::threads_per_grid_max},
    {"sieve_on_gpu", &run_settings::sieve_on_gpu},
    {"gpu_sieve_primes", &run_settings::gpu_sieve_primes},
    {"gpu_sieve_size", &run_settings::gpu_sieve_size},
    {"gpu_sieve_process_size", &run_settings::gpu_sieve_process_size},
    {"checkpoints", &run_settings::checkpoints},
    {"checkpoint_delay", &run_settings::checkpoint_delay},
    {"work_file_add_delay", &run_settings::work_file_add_delay},
    {"stages", &run_settings::stages},
    {"stop_after_factor", &run_settings::stop_after_factor},
    {"print_mode", &run_settings::print_mode},
    {"allow_sleep", &run_settings::allow_sleep},
    {"time_stamp_in_results", &run_settings::time_stamp_in_results},
    {"host_threads", &run_settings::host_threads},
};

// A text field: its bytes within the settings.
struct text_field {
  const char* name;
  char* (*of)(run_settings*);
  size_t size;
};

const text_field TEXT_FIELDS[] = {
    {"v5_user_id", [](run_settings* m) { return m->v5_user_id; }, sizeof(run_settings::v5_user_id)},
    {"computer_id", [](run_settings* m) { return m->computer_id; }, sizeof(run_settings::computer_id)},
    {"progress_header", [](run_settings* m) { return m->progress_header; }, sizeof(run_settings::progress_header)},
    {"progress_format", [](run_settings* m) { return m->progress_format; }, sizeof(run_settings::progress_format)},
    {"host_arithmetic", [](run_settings* m) { return m->host_arithmetic; }, sizeof(run_settings::host_arithmetic)},
};

size_t offset_in(run_settings* m, const void* field) {
  return static_cast<size_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(m));
}

// Start values in every field and zero bytes between them, so that two records can be
// compared byte for byte.
void start_settings(run_settings* m) {
  std::memset(static_cast<void*>(m), 0, sizeof(*m));
  new (m) run_settings;
}

// The record's bytes outside the fields the file fills must be its start values.
void expect_only_settings_fields_changed(run_settings* read, int verbosity) {
  run_settings fresh;
  start_settings(&fresh);
  fresh.verbosity = verbosity;
  std::vector<bool> is_setting(sizeof(run_settings), false);
  for (const int_field& f : INT_FIELDS) {
    size_t at = offset_in(read, &(read->*f.field));
    for (size_t i = 0; i < sizeof(int); i++) is_setting[at + i] = true;
  }
  for (const text_field& f : TEXT_FIELDS) {
    size_t at = offset_in(read, f.of(read));
    for (size_t i = 0; i < f.size; i++) is_setting[at + i] = true;
  }
  const unsigned char* got = reinterpret_cast<const unsigned char*>(read);
  const unsigned char* start = reinterpret_cast<const unsigned char*>(&fresh);
  for (size_t i = 0; i < sizeof(run_settings); i++) {
    if (is_setting[i]) continue;
    ASSERT_EQ(got[i], start[i]) << "byte " << i << " of the record, outside the settings fields";
  }
}

// Reads the case at each verbosity and writes what it printed and the fields it left.
std::string record_case(const golden_case& c) {
  std::ostringstream record;
  for (int verbosity : {0, 1, 2}) {
    run_settings m;
    start_settings(&m);
    m.verbosity = verbosity;
    testing::internal::CaptureStdout();
    int rc = read_settings_from(&m, c.settings_file.c_str());
    const std::string output = testing::internal::GetCapturedStdout();
    record << "=== verbosity " << verbosity << ": output\n" << output;
    record << "=== verbosity " << verbosity << ": return value " << rc << ", fields\n";
    for (const int_field& f : INT_FIELDS) record << f.name << " " << m.*f.field << "\n";
    for (const text_field& f : TEXT_FIELDS) record << f.name << " \"" << f.of(&m) << "\"\n";
    expect_only_settings_fields_changed(&m, verbosity);
  }
  return record.str();
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first line where the two texts differ, numbered from 1, with both versions.
std::string first_difference(const std::string& recorded, const std::string& golden) {
  std::istringstream a(recorded), b(golden);
  std::string line_a, line_b;
  for (int number = 1;; number++) {
    bool more_a = static_cast<bool>(std::getline(a, line_a));
    bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "only in the line ends";
    if (!more_a) line_a = "(end of text)";
    if (!more_b) line_b = "(end of text)";
    if (!more_a || !more_b || line_a != line_b)
      return "line " + std::to_string(number) + "\n  now:      " + line_a + "\n  recorded: " + line_b;
  }
}

void PrintTo(const golden_case& c, std::ostream* os) { *os << c.name; }

class SettingsGolden : public testing::TestWithParam<golden_case> {};

TEST_P(SettingsGolden, OutputAndFieldsMatchTheRecording) {
  const golden_case& c = GetParam();
  const std::string golden_path = kGoldenDir + "/" + c.name + ".txt";
  const std::string recorded = record_case(c);
  const char* write = std::getenv("ZORFEL_WRITE_GOLDEN");
  if (write != nullptr && std::strcmp(write, "1") == 0) {
    std::ofstream out(golden_path, std::ios::binary | std::ios::trunc);
    out << recorded;
    ASSERT_TRUE(out.good()) << "cannot write " << golden_path;
    return;
  }
  const std::string golden = read_whole_file(golden_path);
  ASSERT_FALSE(golden.empty()) << "no golden file " << golden_path;
  if (recorded != golden) ADD_FAILURE() << golden_path << " differs at " << first_difference(recorded, golden);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsGolden, testing::ValuesIn(GOLDEN_CASES),
                         [](const testing::TestParamInfo<golden_case>& info) { return std::string(info.param.name); });

}  // namespace
