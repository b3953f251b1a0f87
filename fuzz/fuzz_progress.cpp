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

#include "fuzz_support.h"
#include "core/mystuff.h"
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
  static mystuff_t m;
  mystuff_init(&m);
  uint8_t flags = in.byte();
  m.mode = flags % 3;
  m.print_mode = (flags >> 2) & 1;
  bool given_time = ((flags >> 3) & 1) == 0;
  m.class_msec = (flags & 0x10) ? in.u64() : in.u32() % 100000000;
  m.work_units = static_cast<int>(in.u32());
  m.threads_per_grid = static_cast<int>(in.u32() % (1u << 21));
  m.gpu_sieve_process_size = static_cast<int>(8 + in.byte() % 25) << 10;
  m.gpu_sieve_primes = static_cast<int>(in.u32() % 1075001);
  m.sieve_primes = static_cast<int>(in.u32());
  m.wait_percent = (flags & 0x20) ? -2.0f : static_cast<float>(in.real());
  m.class_number = static_cast<int>(in.u32());
  m.classes_done = static_cast<int>(in.u32() % (CLASS_MODULUS + 1));  // a count of classes, never negative
  m.credit_ghzdays = in.real();
  m.exponent = in.u32();
  m.bit_min = static_cast<int>(in.u32());
  m.bit_max_current = static_cast<int>(in.u32());
  fill_id(&in, m.v5_user_id, sizeof(m.v5_user_id));
  fill_id(&in, m.computer_id, sizeof(m.computer_id));
  std::string format = in.rest();
  memset(m.progress_format, 0, sizeof(m.progress_format));
  memcpy(m.progress_format, format.data(), format.size() < 255 ? format.size() : 255);

  struct tm when = {};
  when.tm_year = 124;
  when.tm_mon = static_cast<int>(flags) % 12;
  when.tm_mday = 1 + static_cast<int>(m.exponent % 28);
  when.tm_hour = static_cast<int>(m.exponent % 24);
  when.tm_min = static_cast<int>(m.exponent % 60);

  std::vector<std::string> pieces;
  format_progress_line(&m, given_time ? &when : nullptr, collect, &pieces);

  const char* line_end = m.mode == MODE_NORMAL ? (m.print_mode == 1 ? "\r" : "\n") : (m.print_mode == 0 ? "\n" : "");
  std::string line;
  for (size_t i = 0; i < pieces.size(); i++) {
    fuzz_check(!pieces[i].empty(), "an empty piece");
    if (i + 1 < pieces.size()) fuzz_check(pieces[i].size() > 200, "a piece of 200 characters or less before the last");
    fuzz_check(pieces[i].size() <= 200 + PLACEHOLDER_MAX + 1, "a piece far beyond the flushing threshold");
    line += pieces[i];
  }
  size_t template_length = strnlen(m.progress_format, TEMPLATE_LIMIT);
  fuzz_check(line.size() <= (TEMPLATE_LIMIT / 2 + 1) * PLACEHOLDER_MAX + 2, "progress line beyond its bound");
  size_t end_length = strlen(line_end);
  fuzz_check(line.size() >= end_length && line.compare(line.size() - end_length, end_length, line_end) == 0,
             "progress line without the line end of the mode");
  std::string text(m.progress_format, template_length);
  if (text.find('%') == std::string::npos)
    fuzz_check(line == text + line_end, "a template without placeholders did not come out unchanged");
  return 0;
}
