// Reading and classifying one line of the assignment file.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "work/assignment.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_control(int c) { return (c >= 0 && c < 0x20) || c == 0x7f; }

// A doubled slash or backslash starts a trailing comment.
bool starts_comment(const char* p) { return (p[0] == '/' || p[0] == '\\') && p[1] == p[0]; }

bool starts_with_factor(const char* p) {
  static const char prefix[] = "factor=";
  for (int i = 0; prefix[i] != '\0'; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Converts the unsigned decimal number at `text` the way strtoull() does (white space and a
// sign allowed). line_kind::invalid_format without digits, line_kind::invalid_data above `limit`.
line_kind convert_number(const char* text, unsigned long long limit, unsigned long long* value, const char** end) {
  errno = 0;
  char* stop = nullptr;
  unsigned long long v = strtoull(text, &stop, 10);
  if (stop == text) return line_kind::invalid_format;
  *end = stop;
  if (errno == ERANGE || v > limit) return line_kind::invalid_data;
  *value = v;
  return line_kind::valid;
}

// Reads characters after an over-long line's first 100 up to and including the next
// control character (a carriage return takes its line feed with it) or the end of the file.
void skip_rest_of_line(FILE* file, int c, std::string* consumed) {
  while (c != EOF) {
    if (consumed != nullptr) consumed->push_back(static_cast<char>(c));
    if (is_control(c)) {
      if (c == '\r') {
        int next = getc(file);
        if (next == '\n') {
          if (consumed != nullptr) consumed->push_back('\n');
        } else if (next != EOF) {
          ungetc(next, file);
        }
      }
      return;
    }
    c = getc(file);
  }
}

// Parses the text of one line (at most 100 characters) into `record`.
line_kind parse_line(const char* line, assignment_record* record, size_t* trailing_pos) {
  const char* p = line;
  while (is_space(*p)) ++p;
  if (*p == '\0') return line_kind::blank;
  if (starts_comment(p)) return line_kind::comment;
  if (!starts_with_factor(p)) return line_kind::not_factor;

  const char* fields = strchr(p, '=') + 1;
  while (is_space(*fields)) ++fields;
  if (*fields == '\0') return line_kind::invalid_format;

  int commas = 0;
  for (const char* q = fields; *q != '\0' && !starts_comment(q); ++q) {
    if (*q == ',') ++commas;
  }
  const char* key_end = fields;  // an empty key unless there are three commas
  const char* rest = fields;
  if (commas == 3) {
    key_end = strchr(fields, ',');
    rest = key_end + 1;
  } else if (commas != 2) {
    return line_kind::invalid_format;
  }

  while (is_space(*rest)) ++rest;
  if (*rest == 'M') ++rest;
  unsigned long long exponent = 0, bit_min = 0, bit_max = 0;
  const char* end = nullptr;
  line_kind code = convert_number(rest, 0xFFFFFFFFull, &exponent, &end);
  if (code != line_kind::valid) return code;

  const char* comma = strchr(end, ',');
  if (comma == nullptr) return line_kind::invalid_format;
  code = convert_number(comma + 1, 255, &bit_min, &end);
  if (code != line_kind::valid) return code;

  comma = strchr(end, ',');
  if (comma == nullptr) return line_kind::invalid_format;
  code = convert_number(comma + 1, 255, &bit_max, &end);
  if (code != line_kind::valid) return code;
  if (bit_max <= bit_min) return line_kind::invalid_data;

  record->exponent = static_cast<unsigned int>(exponent);
  record->bit_min = static_cast<int>(bit_min);
  record->bit_max = static_cast<int>(bit_max);
  size_t key_length = static_cast<size_t>(key_end - fields);
  memcpy(record->key, fields, key_length);
  record->key[key_length] = '\0';

  if (trailing_pos != nullptr) *trailing_pos = static_cast<size_t>(end - line);
  while (is_space(*end)) ++end;
  size_t trailing_length = strlen(end);
  if (trailing_length > 0 && end[trailing_length - 1] == '\n') --trailing_length;
  if (trailing_length > 0 && end[trailing_length - 1] == '\r') --trailing_length;
  memcpy(record->trailing, end, trailing_length);
  record->trailing[trailing_length] = '\0';
  return line_kind::valid;
}

}  // namespace

bool skip_byte_order_mark(FILE* file) {
  char start[3];
  if (fread(start, 1, 3, file) == 3 && memcmp(start, UTF8_BYTE_ORDER_MARK, 3) == 0) return true;
  clearerr(file);
  fseek(file, 0, SEEK_SET);
  return false;
}

line_kind read_assignment_line(FILE* file, assignment_record* record, char* line_copy, size_t* trailing_pos,
                               std::string* consumed) {
  if (consumed != nullptr) consumed->clear();
  char line[ASSIGNMENT_BUFFER_SIZE];
  int length = 0;
  while (length < ASSIGNMENT_LINE_CHARS) {
    int c = getc(file);
    if (c == EOF) break;
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[length] = '\0';
  if (length == 0) return line_kind::end_of_file;
  if (consumed != nullptr) consumed->assign(line, static_cast<size_t>(length));
  if (line_copy != nullptr) memcpy(line_copy, line, static_cast<size_t>(length) + 1);
  if (trailing_pos != nullptr) *trailing_pos = 0;

  bool too_long = false;
  if (length == ASSIGNMENT_LINE_CHARS && line[length - 1] != '\n') {
    int next = getc(file);
    if (next == '\n' && line[length - 1] == '\r') {
      // 99 characters and a CR LF line end: the line end is complete.
      if (consumed != nullptr) consumed->push_back('\n');
    } else if (next != EOF) {
      too_long = true;
      skip_rest_of_line(file, next, consumed);
    }
  }

  line_kind code = parse_line(line, record, trailing_pos);
  if (code == line_kind::valid && too_long) return line_kind::too_long;
  return code;
}
