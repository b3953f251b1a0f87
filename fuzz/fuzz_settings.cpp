// Fuzz target of the settings reader: the input (after one byte for the verbosity)
// becomes the settings file. Checks that every field ends up within the values the
// settings table accepts, that the text fields are terminated, cut and free of line
// ends, and that SievePrimes and V5UserID get the value an independent scan of the
// file's lines gives.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/device_context.h"
#include "core/sieve_geometry.h"
#include "fuzz_support.h"

namespace {

// A relative name: it lands in the scratch folder that LLVMFuzzerInitialize makes the current
// directory.
const char* const SETTINGS_NAME = "fuzz.ini";

// The file cut into the pieces a line reader with a buffer of `buffer` characters takes.
std::vector<std::string> pieces(const std::string& content, size_t buffer) {
  // Mirrors fgets: a piece holds at most buffer - 1 characters and keeps its line end. With a
  // buffer of 100, a line of 150 characters plus its line end gives pieces of 99 and 52, so a key
  // can also match in the middle of a long line.
  std::vector<std::string> out;
  size_t at = 0;
  while (at < content.size()) {
    size_t length = 0;
    while (at + length < content.size() && length < buffer - 1) {
      ++length;
      if (content[at + length - 1] == '\n') break;
    }
    std::string piece = content.substr(at, length);
    at += length;
    // `at` has already passed the whole piece, so text between a zero byte and the line end is
    // dropped, not scanned as a new piece.
    out.push_back(piece.substr(0, strlen(piece.c_str())));  // as C text: up to a zero byte
  }
  return out;
}

// SievePrimes as the table makes it: the first "SievePrimes=<number>" piece, clamped.
int expected_sieve_primes(const std::string& content) {
  for (const std::string& piece : pieces(content, 100)) {
    if (piece.compare(0, 12, "SievePrimes=") != 0) continue;
    size_t at = 12;
    while (at < piece.size() && (piece[at] == ' ' || piece[at] == '\t')) ++at;
    size_t digit = at;
    if (digit < piece.size() && (piece[digit] == '+' || piece[digit] == '-')) ++digit;
    // A value without a digit does not end the search; a later piece with the same key can still
    // supply the number.
    if (digit >= piece.size() || piece[digit] < '0' || piece[digit] > '9') continue;
    // strtoll stops at the first non-digit, so "5000abc" gives 5000, and it saturates on overflow,
    // so huge numbers still reach the clamps below with the right sign.
    long long v = strtoll(piece.c_str() + at, nullptr, 10);
    if (v > 200000) return 200000;
    if (v < 2000) return 2000;
    return static_cast<int>(v);
  }
  return 25000;
}

// V5UserID: the first non-empty value, line end removed, cut to 49 characters.
std::string expected_user_id(const std::string& content) {
  for (const std::string& piece : pieces(content, 250)) {
    if (piece.compare(0, 9, "V5UserID=") != 0) continue;
    std::string value = piece.substr(9);
    // The order matters: the carriage return of "abc\r\n" is last only once the newline is gone.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (value.empty()) continue;
    return value.substr(0, 49);
  }
  return "";
}

void check_text(const char* field, size_t capacity, size_t max_length, bool non_empty, const char* what) {
  // Without a terminator strnlen returns capacity, so the length check also catches an
  // unterminated field as long as max_length is below capacity. It must come before strchr, which
  // relies on the terminator.
  size_t length = strnlen(field, capacity);
  fuzz_check(length <= max_length, what);
  fuzz_check(!non_empty || length > 0, what);
  fuzz_check(strchr(field, '\n') == nullptr, what);
}

bool in(int v, int low, int high) { return v >= low && v <= high; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input input{data, size};
  // Must be taken before rest(). An empty input yields byte 0, hence verbosity 0 and an empty
  // settings file.
  int verbosity = input.byte() % 3;
  std::string content = input.rest();
  fuzz_write_file(SETTINGS_NAME, reinterpret_cast<const uint8_t*>(content.data()), content.size());

  static run_settings m;
  // The static object outlives each call, so without this reset values from the previous input
  // could hide a field the reader failed to set.
  m = run_settings{};
  m.verbosity = verbosity;
  fuzz_check(read_settings_from(&m, SETTINGS_NAME) == 0, "read_settings_from() did not return 0");

  fuzz_check(in(m.sieve_primes, SIEVE_PRIMES_LOWER_LIMIT, SIEVE_DEPTH_MAX), "SievePrimes out of range");
  fuzz_check(m.sieve_primes == expected_sieve_primes(content), "SievePrimes differs from the file");
  fuzz_check(in(m.sieve_primes_adjust, 0, 1), "SievePrimesAdjust out of range");
  // This upper bound and the lower bound of SievePrimesMax each stop one short of the full range;
  // the two comparisons with sieve_primes then enforce min <= value <= max.
  fuzz_check(in(m.sieve_primes_min, SIEVE_PRIMES_LOWER_LIMIT, SIEVE_DEPTH_MAX - 1), "SievePrimesMin out of range");
  fuzz_check(m.sieve_primes_min <= m.sieve_primes, "SievePrimesMin above SievePrimes");
  fuzz_check(in(m.sieve_primes_max, SIEVE_PRIMES_LOWER_LIMIT + 1, SIEVE_DEPTH_MAX), "SievePrimesMax out of range");
  fuzz_check(m.sieve_primes_max >= m.sieve_primes, "SievePrimesMax below SievePrimes");
  fuzz_check(in(m.num_streams, 1, NUM_STREAMS_MAX), "NumStreams out of range");
  fuzz_check(in(m.cpu_streams, 1, CPU_STREAMS_MAX), "CPUStreams out of range");
  int t = m.threads_per_grid_max;
  fuzz_check(t == 1 << 17 || t == 1 << 18 || t == 1 << 19 || t == 1 << 20, "GridSize mapped wrongly");
  fuzz_check(in(m.sieve_on_gpu, 0, 1), "SieveOnGPU out of range");
  fuzz_check(in(m.gpu_sieve_primes, 0, 1075000), "GPUSievePrimes out of range");
  // The remainder test is needed because the shift discards the low bits: 64 << 20 gives 64, but
  // so would 64 << 20 plus 1.
  fuzz_check(m.gpu_sieve_size % (1 << 20) == 0 && in(m.gpu_sieve_size >> 20, 4, 128), "GPUSieveSize out of range");
  int process = m.gpu_sieve_process_size;
  // The range test precedes the last modulo and so keeps a zero divisor out. Of the sizes 8, 16,
  // 24 and 32 (times 1024), 24 passes only if the sieve size is also a multiple of 3, such as 6 <<
  // 20.
  fuzz_check(process % 8192 == 0 && in(process >> 10, 8, 32) && m.gpu_sieve_size % process == 0,
             "GPUSieveProcessSize out of range or not a divisor of the sieve size");
  // With the GPU sieve off, these three fields must hold fixed values whatever the file says about
  // them.
  if (m.sieve_on_gpu == 0) {
    fuzz_check(m.gpu_sieve_primes == 82486 && m.gpu_sieve_size == 64 << 20 && process == 16 << 10,
               "GPU sieve keys read although the GPU sieve is off");
  }
  fuzz_check(in(m.checkpoints, 0, 1), "Checkpoints out of range");
  fuzz_check(in(m.checkpoint_delay, 0, 900), "CheckpointDelay out of range");
  // Zero is accepted besides the range, but 1 to 29 are not.
  fuzz_check(m.work_file_add_delay == 0 || in(m.work_file_add_delay, 30, 3600), "WorkFileAddDelay out of range");
  fuzz_check(in(m.stages, 0, 1), "Stages out of range");
  fuzz_check(in(m.stop_after_factor, 0, 2), "StopAfterFactor out of range");
  fuzz_check(in(m.print_mode, 0, 1), "PrintMode out of range");
  fuzz_check(in(m.allow_sleep, 0, 1), "AllowSleep out of range");
  fuzz_check(in(m.time_stamp_in_results, 0, 1), "TimeStampInResults out of range");

  check_text(m.v5_user_id, sizeof(m.v5_user_id), 49, false, "V5UserID too long or with a line end");
  // Comparing with a std::string reads up to the terminator, which check_text has just confirmed.
  fuzz_check(m.v5_user_id == expected_user_id(content), "V5UserID differs from the file");
  check_text(m.computer_id, sizeof(m.computer_id), 49, false, "ComputerID too long or with a line end");
  check_text(m.progress_header, sizeof(m.progress_header), 249, true,
             "ProgressHeader empty, too long or with a line end");
  check_text(m.progress_format, sizeof(m.progress_format), 249, true,
             "ProgressFormat empty, too long or with a line end");
  // Starts at the terminator and runs to the end of the array, so leftovers of a longer earlier
  // text are caught too.
  for (size_t i = strlen(m.progress_format); i < sizeof(m.progress_format); i++)
    fuzz_check(m.progress_format[i] == '\0', "ProgressFormat not cleared behind its text");
  return 0;
}
