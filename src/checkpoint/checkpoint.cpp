// Saving, validating, loading and removing the checkpoint line of an exponent.
#include "checkpoint/checkpoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/factor_check.h"
#include "core/kill_point.h"
#include "core/regular_file.h"
#include "core/replace_file.h"
#include "core/sieve_geometry.h"
#include "core/version.h"
#include "output/decimal.h"
#include "platform/platform.h"

namespace {

// The fields up to the version: "M66362159 70 71 4620 0.23-beta: ".
std::string checkpoint_header(unsigned int exponent, int bit_min, int bit_max) {
  char text[96];
  snprintf(text, sizeof(text), "%s%u %d %d %d %s: ", "M", exponent, bit_min, bit_max, CLASS_MODULUS, ZORFEL_VERSION);
  return text;
}

// The complete line: header, class, count, factor text, the elapsed time (left out in the
// older form) and the checksum of all before it.
std::string checkpoint_line(const std::string& header, int last_class, int factor_count, const char* factor_text,
                            const uint64_t* elapsed_ms) {
  std::string body = header;
  int n = snprintf(nullptr, 0, "%d %d %s", last_class, factor_count, factor_text);
  std::string values(static_cast<size_t>(n) + 1, '\0');
  snprintf(&values[0], values.size(), "%d %d %s", last_class, factor_count, factor_text);
  body.append(values.c_str(), static_cast<size_t>(n));
  if (elapsed_ms != nullptr) {
    char elapsed[32];
    snprintf(elapsed, sizeof(elapsed), " %llu", static_cast<unsigned long long>(*elapsed_ms));
    body += elapsed;
  }
  char crc[16];
  snprintf(crc, sizeof(crc), " %08X", checkpoint_crc(body.data(), body.size()));
  return body + crc;
}

// Reads a decimal int after optional blanks; false when there is none or it overflows.
bool read_int(const char** cursor, int* value) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(*cursor, &end, 10);
  if (end == *cursor || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  *cursor = end;
  return true;
}

// Reads an unsigned decimal after one blank; false when there is none or it overflows.
bool read_elapsed(const char** cursor, uint64_t* value) {
  const char* c = *cursor;
  if (*c++ != ' ' || *c < '0' || *c > '9') return false;
  uint64_t v = 0;
  for (; *c >= '0' && *c <= '9'; c++) {
    const unsigned digit = static_cast<unsigned>(*c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  *cursor = c;
  return true;
}

// Reads a word of non-blank characters after optional blanks into `word`.
bool read_word(const char** cursor, std::string* word) {
  const char* c = *cursor;
  while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\v' || *c == '\f') c++;
  const char* start = c;
  while (*c != '\0' && *c != ' ' && *c != '\t' && *c != '\n' && *c != '\r' && *c != '\v' && *c != '\f') c++;
  if (c == start) return false;
  word->assign(start, static_cast<size_t>(c - start));
  *cursor = c;
  return true;
}

// One entry of a factor list: a quoted decimal number below 2^127 without leading zero.
bool read_quoted_factor(const char** cursor, uint128* q) {
  const char* c = *cursor;
  if (*c++ != '"') return false;
  if (*c < '1' || *c > '9') return false;
  const char* digits = c;
  while (*c >= '0' && *c <= '9') c++;
  uint128 value = uint128_from(0);
  if (!uint128_from_decimal(digits, static_cast<size_t>(c - digits), &value)) return false;
  if (value >= uint128_make(uint64_t{1} << 63, 0)) return false;
  if (*c++ != '"') return false;
  *q = value;
  *cursor = c;
  return true;
}

// A stored factor list is believed only when every entry is a true factor of M(exponent):
// a forged or damaged list with a matching checksum must never be reported as found.
bool factor_list_is_genuine(unsigned int exponent, const std::string& list) {
  const char* cursor = list.c_str();
  for (;;) {
    uint128 q = uint128_from(0);
    if (!read_quoted_factor(&cursor, &q) || factor_is_genuine(exponent, q) != 1) return false;
    if (*cursor == '\0') return true;
    if (*cursor++ != ',') return false;
  }
}

}  // namespace

void checkpoint_file_name(unsigned int exponent, char* out) { snprintf(out, 32, "%s%u.ckp", "M", exponent); }

bool save_checkpoint(unsigned int exponent, int bit_min, int bit_max, const checkpoint_position& position,
                     const char* factor_list) {
  char name[32];
  checkpoint_file_name(exponent, name);
  const char* factor_text = (factor_list == nullptr || factor_list[0] == '\0') ? "0" : factor_list;
  std::string line = checkpoint_line(checkpoint_header(exponent, bit_min, bit_max), position.last_class,
                                     position.factor_count, factor_text, &position.elapsed_ms);
  if (replace_file_contents(name, line.data(), line.size()) == REPLACE_OK) {
    kill_point("checkpoint-written");
    return true;
  }
  printf("WARNING, could not write checkpoint file \"%s\"\n", name);
  return false;
}

bool load_checkpoint(unsigned int exponent, int bit_min, int bit_max, checkpoint_position* position,
                     char* factor_list) {
  *position = checkpoint_position{};
  char name[32];
  checkpoint_file_name(exponent, name);
  FILE* file = open_regular_file(name, "rb");
  if (file == nullptr) return false;
  char content[CHECKPOINT_READ_LIMIT + 1];
  size_t length = fread(content, 1, CHECKPOINT_READ_LIMIT, file);
  fclose(file);
  content[length] = '\0';  // the rebuilt line has no zero byte, so one inside never matches

  std::string header = checkpoint_header(exponent, bit_min, bit_max);
  if (length < header.size() || memcmp(content, header.data(), header.size()) != 0) return false;

  const char* cursor = content + header.size();
  int stored_class = 0, stored_count = 0;
  std::string factor_text;
  if (!read_int(&cursor, &stored_class) || !read_int(&cursor, &stored_count) || !read_word(&cursor, &factor_text))
    return false;
  // The line must rebuild to exactly the file's bytes, in the form with the elapsed time
  // or in the older one without it (a checksum of only digits reads as a time too).
  uint64_t elapsed_ms = 0;
  const bool has_elapsed = read_elapsed(&cursor, &elapsed_ms);
  auto rebuilds = [&](const uint64_t* elapsed) {
    std::string rebuilt = checkpoint_line(header, stored_class, stored_count, factor_text.c_str(), elapsed);
    return rebuilt.size() == length && memcmp(rebuilt.data(), content, length) == 0;
  };
  const bool new_form = has_elapsed && rebuilds(&elapsed_ms);
  if (!new_form) elapsed_ms = 0;
  bool valid = stored_class >= 0 && stored_class <= CHECKPOINT_STAGE_RECORDED && stored_count >= 0 &&
               (new_form || rebuilds(nullptr)) &&
               ((stored_count == 0 && factor_text.size() == 1) || (stored_count >= 1 && factor_text.size() > 1)) &&
               factor_text.size() < static_cast<size_t>(FACTOR_LIST_SIZE);
  if (!valid || (stored_count >= 1 && !factor_list_is_genuine(exponent, factor_text))) return false;

  position->last_class = stored_class;
  position->factor_count = stored_count;
  position->elapsed_ms = elapsed_ms;
  if (factor_text == "0")
    factor_list[0] = '\0';
  else
    memcpy(factor_list, factor_text.c_str(), factor_text.size() + 1);
  return true;
}

void remove_checkpoint(unsigned int exponent) {
  char name[32];
  checkpoint_file_name(exponent, name);
  const file_result removed = platform_remove_file(name);
  if (removed != file_result::ok && removed != file_result::not_found)
    printf("WARNING: can't delete the checkpoint file \"%s\"\n", name);
}
