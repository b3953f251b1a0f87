// Fuzz target of the progress-line formatter: the front of the input fills the
// class statistics of the record (any values, within the ranges the settings allow
// where the program limits them), the rest is the ProgressFormat text. Checks: the
// pieces are handed on as promised (every piece but the last longer than 200
// characters), the line is bounded by what 250 template characters can expand to,
// it ends with the line end of the mode, and a template without '%' comes out
// unchanged.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/sieve_geometry.h"
#include "fuzz_support.h"
#include "output/progress.h"

namespace {

// The longest expansion of one placeholder: a double printed with "%7.2f" (309
// digits, sign, point, two decimals) is the widest; the user and computer ids hold
// at most 50 characters.
constexpr size_t PLACEHOLDER_MAX = 320;
constexpr size_t TEMPLATE_LIMIT = 250;

void collect(void* context, const char* piece) { static_cast<std::vector<std::string>*>(context)->push_back(piece); }

void fill_id(fuzz_input* in, char* field, size_t capacity) {
  size_t length = in->byte() % capacity;
  for (size_t i = 0; i < length; i++) {
    char c = static_cast<char>(in->byte());
    field[i] = c == '\0' ? 'x' : c;
  }
  field[length] = '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  static run_settings settings;
  static stage_view stage;
  static class_stats stats;
  settings = run_settings{};
  stage = stage_view{};
  stats = class_stats{};
  uint8_t flags = in.byte();
  settings.mode = flags % 3;
  settings.print_mode = (flags >> 2) & 1;
  bool given_time = ((flags >> 3) & 1) == 0;
  const bool gpu_sieve = (flags & 0x40) != 0;
  stats.sieve = gpu_sieve ? sieve_path::gpu : sieve_path::cpu;
  stats.msec = (flags & 0x10) ? in.u64() : in.u32() % 100000000;
  stats.work_units = static_cast<int>(in.u32());
  const int threads_per_grid = static_cast<int>(in.u32() % (1u << 21));
  const int process_size = static_cast<int>(8 + in.byte() % 25) << 10;
  stats.candidates_per_unit = gpu_sieve ? process_size : threads_per_grid;
  const int gpu_sieve_primes = static_cast<int>(in.u32() % 1075001);
  const int sieve_primes = static_cast<int>(in.u32());
  stats.sieve_primes = gpu_sieve ? gpu_sieve_primes : sieve_primes;
  stats.wait_percent = (flags & 0x20) ? -2.0f : static_cast<float>(in.real());
  stats.wait_measured = !gpu_sieve && (flags & 0x80) != 0;
  stats.class_number = static_cast<int>(in.u32());
  stage.classes_done = static_cast<int>(in.u32() % (CLASS_MODULUS + 1));  // a count of classes, never negative
  stage.credit_ghzdays = in.real();
  stage.exponent = in.u32();
  stage.bit_min = static_cast<int>(in.u32());
  stage.bit_max = static_cast<int>(in.u32());
  fill_id(&in, settings.v5_user_id, sizeof(settings.v5_user_id));
  fill_id(&in, settings.computer_id, sizeof(settings.computer_id));
  std::string format = in.rest();
  memset(settings.progress_format, 0, sizeof(settings.progress_format));
  memcpy(settings.progress_format, format.data(), format.size() < 255 ? format.size() : 255);

  struct tm when = {};
  when.tm_year = 124;
  when.tm_mon = static_cast<int>(flags) % 12;
  when.tm_mday = 1 + static_cast<int>(stage.exponent % 28);
  when.tm_hour = static_cast<int>(stage.exponent % 24);
  when.tm_min = static_cast<int>(stage.exponent % 60);

  std::vector<std::string> pieces;
  format_progress_line(settings, stage, stats, given_time ? &when : nullptr, collect, &pieces);

  const char* line_end = settings.mode == MODE_NORMAL ? (settings.print_mode == 1 ? "\r" : "\n")
                                                      : (settings.print_mode == 0 ? "\n" : "");
  std::string line;
  for (size_t i = 0; i < pieces.size(); i++) {
    fuzz_check(!pieces[i].empty(), "an empty piece");
    if (i + 1 < pieces.size()) fuzz_check(pieces[i].size() > 200, "a piece of 200 characters or less before the last");
    fuzz_check(pieces[i].size() <= 200 + PLACEHOLDER_MAX + 1, "a piece far beyond the flushing threshold");
    line += pieces[i];
  }
  size_t template_length = strnlen(settings.progress_format, TEMPLATE_LIMIT);
  fuzz_check(line.size() <= (TEMPLATE_LIMIT / 2 + 1) * PLACEHOLDER_MAX + 2, "progress line beyond its bound");
  size_t end_length = strlen(line_end);
  fuzz_check(line.size() >= end_length && line.compare(line.size() - end_length, end_length, line_end) == 0,
             "progress line without the line end of the mode");
  std::string text(settings.progress_format, template_length);
  if (text.find('%') == std::string::npos)
    fuzz_check(line == text + line_end, "a template without placeholders did not come out unchanged");
  return 0;
}
