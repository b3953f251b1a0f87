// Fuzz target of the assignment-line reader: the input is an assignment file read
// line by line from memory. Checks that the reader passes every byte through
// exactly once, classifies blank, comment and foreign lines as their text says,
// fills the record only with values in range, and reads the rebuilt form
// "Factor=[key,]exponent,bit_min,bit_max" of a valid line back to the same values.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "work/assignment.h"

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

FILE* open_memory(const std::string& text) {
  if (text.empty()) return fopen("/dev/null", "r");
  return fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}

// The class of a line that the first characters decide alone; false when they do not.
bool expected_simple_class(const char* line, line_kind* kind) {
  const char* p = line;
  while (is_white(*p)) ++p;
  if (*p == '\0') {
    *kind = line_kind::blank;
  } else if ((p[0] == '/' || p[0] == '\\') && p[1] == p[0]) {
    *kind = line_kind::comment;
  } else if (strncasecmp(p, "factor=", 7) != 0) {
    *kind = line_kind::not_factor;
  } else {
    return false;
  }
  return true;
}

// Reads `text` as a one-line file.
line_kind read_one(const std::string& text, assignment_record* record) {
  FILE* file = open_memory(text);
  fuzz_check(file != nullptr, "fmemopen failed");
  const line_kind code = read_assignment_line(file, record, nullptr, nullptr);
  fclose(file);
  return code;
}

void check_record(const assignment_record& record, const char* copy, size_t trailing_pos) {
  fuzz_check(record.bit_min >= 0 && record.bit_min < record.bit_max && record.bit_max <= 255,
             "bit levels out of range");
  size_t key_length = strnlen(record.key, sizeof(record.key));
  fuzz_check(key_length < sizeof(record.key), "key not terminated");
  fuzz_check(strnlen(record.trailing, sizeof(record.trailing)) < sizeof(record.trailing), "trailing not terminated");
  size_t copy_length = strlen(copy);
  fuzz_check(trailing_pos <= copy_length, "trailing position beyond the line");

  // The trailing text is the copy from trailing_pos, white space skipped, line end removed.
  const char* t = copy + trailing_pos;
  while (is_white(*t)) ++t;
  std::string trailing(t);
  if (!trailing.empty() && trailing.back() == '\n') trailing.pop_back();
  if (!trailing.empty() && trailing.back() == '\r') trailing.pop_back();
  fuzz_check(trailing == record.trailing, "trailing text differs from the line");

  // The key is the text right after "=" (white space skipped), followed by a comma.
  if (key_length > 0) {
    const char* fields = strchr(copy, '=');
    fuzz_check(fields != nullptr, "valid line without '='");
    ++fields;
    while (is_white(*fields)) ++fields;
    fuzz_check(strncmp(fields, record.key, key_length) == 0 && fields[key_length] == ',', "key not at its place");
  }

  // Rebuilt canonical form reads back to the same values.
  char numbers[48];
  snprintf(numbers, sizeof(numbers), "%u,%d,%d", record.exponent, record.bit_min, record.bit_max);
  std::string canonical = "Factor=";
  if (key_length > 0) canonical += std::string(record.key) + ",";
  canonical += numbers;
  fuzz_check(canonical.size() <= trailing_pos, "canonical form longer than the parsed part");
  assignment_record again;
  const line_kind code = read_one(canonical, &again);
  fuzz_check(code == line_kind::valid, "canonical form is not valid");
  fuzz_check(again.exponent == record.exponent && again.bit_min == record.bit_min && again.bit_max == record.bit_max &&
                 strcmp(again.key, record.key) == 0 && again.trailing[0] == '\0',
             "canonical form reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  FILE* file = open_memory(input);
  fuzz_check(file != nullptr, "fmemopen failed");
  std::string passed;
  for (;;) {
    assignment_record record;
    char copy[ASSIGNMENT_BUFFER_SIZE + 8];
    memset(copy, 0x55, sizeof(copy));
    size_t trailing_pos = 12345;
    std::string consumed;
    const line_kind code = read_assignment_line(file, &record, copy, &trailing_pos, &consumed);
    if (code == line_kind::end_of_file) {
      fuzz_check(consumed.empty(), "end of file after reading characters");
      break;
    }
    fuzz_check(!consumed.empty(), "a line without characters");
    fuzz_check(copy[ASSIGNMENT_BUFFER_SIZE] == 0x55, "line copy written beyond 101 characters");
    size_t copied = consumed.size() < ASSIGNMENT_LINE_CHARS ? consumed.size() : ASSIGNMENT_LINE_CHARS;
    fuzz_check(memcmp(copy, consumed.data(), copied) == 0 && copy[copied] == '\0', "line copy differs from the line");
    size_t newline = consumed.find('\n');
    fuzz_check(newline == std::string::npos || newline == consumed.size() - 1, "a line feed inside a line");

    // Over 100 characters read (except 99 and CR LF) means too long, unless parsing failed.
    bool crlf_99 = consumed.size() == ASSIGNMENT_LINE_CHARS + 1 &&
                   consumed.compare(ASSIGNMENT_LINE_CHARS - 1, 2, "\r\n") == 0;
    bool over_long = consumed.size() > ASSIGNMENT_LINE_CHARS && !crlf_99;
    fuzz_check(code != line_kind::too_long || over_long, "too long for a short line");
    fuzz_check(code != line_kind::valid || !over_long, "an over-long line passed as valid");

    line_kind simple;
    if (expected_simple_class(copy, &simple)) {
      fuzz_check(code == simple, "wrong line class");
    } else {
      fuzz_check(code == line_kind::valid || code == line_kind::too_long || code == line_kind::invalid_format ||
                     code == line_kind::invalid_data,
                 "an assignment line classed as blank, comment or foreign");
    }
    if (code == line_kind::valid || code == line_kind::too_long) {
      check_record(record, copy, trailing_pos);
    } else {
      fuzz_check(trailing_pos == 0, "trailing position set for a line that does not parse");
    }
    passed += consumed;
  }
  fclose(file);
  fuzz_check(passed == input, "the lines do not add up to the file");
  return 0;
}
