// The search for the first valid assignment in the assignment file.
#include <cstdio>
#include <cstring>

#include "core/regular_file.h"
#include "work/assignment.h"

namespace {

// Reason texts of the "ignoring line" warning for the line codes 2 to 5.
const char* ignore_reason(int code) {
  switch (code) {
    case LINE_TOO_LONG: return "line is too long\n";
    case LINE_NOT_FACTOR: return "doesn't begin with Factor=\n";
    case LINE_INVALID_FORMAT: return "invalid format\n";
    default: return "invalid data\n";
  }
}

}  // namespace

// Returns the first line that both parses and passes the limits; the output parameters are written
// only then, so other results leave them untouched.
int get_next_assignment(const char* file_name, unsigned int* exponent, int* bit_min, int* bit_max, char* key,
                        int verbosity) {
  FILE* file = open_regular_file(file_name, "r");
  if (file == nullptr) {
    printf("Can't open workfile %s\n", file_name);
    return ASSIGNMENT_CANNOT_OPEN;
  }
  skip_byte_order_mark(file);
  assignment_record record;
  unsigned int line_number = 0;
  for (;;) {
    int code = read_assignment_line(file, &record, nullptr, nullptr);
    if (code == LINE_END_OF_FILE) {
      fclose(file);
      return ASSIGNMENT_NONE_VALID;
    }
    ++line_number;
    if (code == LINE_BLANK || code == LINE_COMMENT) continue;
    if (code == LINE_VALID) {
      // Parsing allows bit levels up to 255, so "Factor=100003,70,96" gets here and fails on
      // bit_max > 95.
      if (assignment_is_valid(record.exponent, record.bit_min, record.bit_max, verbosity)) break;
      code = LINE_INVALID_DATA;
    }
    if (verbosity >= 1) {
      printf("WARNING: ignoring line %u in \"%s\"! Reason: %s", line_number, file_name, ignore_reason(code));
    }
  }
  fclose(file);
  *exponent = record.exponent;
  *bit_min = record.bit_min;
  *bit_max = record.bit_max;
  if (key != nullptr) strcpy(key, record.key);
  return ASSIGNMENT_FOUND;
}
