// The search for the first valid assignment in the assignment file.
#include <cstdio>
#include <cstring>

#include "core/regular_file.h"
#include "work/assignment.h"

namespace {

// Reason texts of the "ignoring line" warning for the kinds of bad line.
const char* ignore_reason(line_kind code) {
  switch (code) {
    case line_kind::too_long: return "line is too long\n";
    case line_kind::not_factor: return "doesn't begin with Factor=\n";
    case line_kind::invalid_format: return "invalid format\n";
    default: return "invalid data\n";
  }
}

}  // namespace

// Keeps no position between calls: each one scans from the top, so an assignment still in the file
// is found again. The outputs are written only for assignment_status::found.
assignment_status get_next_assignment(const char* file_name, unsigned int* exponent, int* bit_min, int* bit_max,
                                      char* key, int verbosity) {
  FILE* file = open_regular_file(file_name, "rb");
  if (file == nullptr) {
    printf("Can't open workfile %s\n", file_name);
    return assignment_status::cannot_open;
  }
  // The result is not needed: without a mark the call seeks back to the start, so the first line
  // is read whole either way.
  skip_byte_order_mark(file);
  assignment_record record;
  unsigned int line_number = 0;
  for (;;) {
    line_kind code = read_assignment_line(file, &record, nullptr, nullptr);
    if (code == line_kind::end_of_file) {
      fclose(file);
      return assignment_status::none_valid;
    }
    // Counted before blank and comment lines are skipped, so a warning gives the line's real place
    // in the file.
    ++line_number;
    if (code == line_kind::blank || code == line_kind::comment) continue;
    if (code == line_kind::valid) {
      if (assignment_is_valid(record.exponent, record.bit_min, record.bit_max, verbosity)) break;
      // The line parsed but its values were refused; this code selects the "invalid data" reason.
      code = line_kind::invalid_data;
    }
    if (verbosity >= 1) {
      printf("WARNING: ignoring line %u in \"%s\"! Reason: %s", line_number, file_name, ignore_reason(code));
    }
  }
  fclose(file);
  *exponent = record.exponent;
  *bit_min = record.bit_min;
  *bit_max = record.bit_max;
  // The caller's buffer must hold the whole key; a line without one gives an empty string.
  if (key != nullptr) strcpy(key, record.key);
  return assignment_status::found;
}
