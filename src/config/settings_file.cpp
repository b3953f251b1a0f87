// Line scanner of the settings file: finds the first line that gives a usable value for a
// key. A line sets a key when it starts in column 1 with the exact key name followed
// directly by "="; every other line is ignored.
#include "config/settings.h"
#include "core/regular_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Pieces in which lines are read: integer keys 99 characters, text keys 249.
constexpr int INT_PIECE = 100;
constexpr int TEXT_PIECE = 250;

// The value part of `line` when it sets `key`, else nullptr.
const char* value_for_key(const char* line, const char* key) {
  size_t length = std::strlen(key);
  if (std::strncmp(line, key, length) != 0 || line[length] != '=') return nullptr;
  return line + length + 1;
}

// Parses a decimal integer with optional leading blanks and sign; trailing text is
// ignored. Values beyond the int range saturate, so the range checks still apply.
bool parse_int(const char* text, int* value) {
  while (*text == ' ' || *text == '\t') ++text;
  const char* digits = text;
  if (*digits == '+' || *digits == '-') ++digits;
  if (*digits < '0' || *digits > '9') return false;
  long long parsed = std::strtoll(text, nullptr, 10);
  if (parsed > INT_MAX) parsed = INT_MAX;
  if (parsed < INT_MIN) parsed = INT_MIN;
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int read_setting_int(const char* filename, const char* key, int* value) {
  FILE* file = open_regular_file(filename, "rb");
  if (file == nullptr) return 1;
  char line[INT_PIECE];
  int result = 1;
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    const char* text = value_for_key(line, key);
    if (text != nullptr && parse_int(text, value)) {
      result = 0;
      break;
    }
  }
  std::fclose(file);
  return result;
}

int read_setting_string(const char* filename, const char* key, char* buffer, int capacity) {
  if (capacity <= 0) return 1;
  FILE* file = open_regular_file(filename, "rb");
  if (file == nullptr) return 1;
  char line[TEXT_PIECE];
  int result = 1;
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    const char* text = value_for_key(line, key);
    if (text == nullptr) continue;
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') --length;
    if (length > 0 && text[length - 1] == '\r') --length;
    if (length == 0) continue;
    size_t limit = static_cast<size_t>((capacity < TEXT_PIECE ? capacity : TEXT_PIECE) - 1);
    if (length > limit) length = limit;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    result = 0;
    break;
  }
  std::fclose(file);
  return result;
}
