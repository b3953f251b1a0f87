// Fuzz target of the assignment file rewrite: the input becomes the assignment
// file, its first bytes pick the assignment to change (one of the file's valid
// lines, or values it does not hold) and the new lower bit level. The expected new
// file is built here line by line from the rules (first matching line rebuilt or
// removed with the comments, blank and invalid lines directly above it, everything
// else byte for byte) and must match the file the rewrite leaves exactly.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "work/assignment.h"
#include "work/rewrite.h"

namespace {

const char* const WORK_FILE = "worktodo.txt";

struct read_line {
  int code;
  assignment_record record;
  size_t trailing_pos;
  std::string text;  // every character the reader took, line end included
};

std::vector<read_line> read_lines(const char* name) {
  std::vector<read_line> lines;
  FILE* file = fopen(name, "r");
  fuzz_check(file != nullptr, "cannot open the assignment file");
  for (;;) {
    read_line line;
    line.trailing_pos = 0;
    line.code = read_assignment_line(file, &line.record, nullptr, &line.trailing_pos, &line.text);
    if (line.code == LINE_END_OF_FILE) break;
    lines.push_back(line);
  }
  fclose(file);
  return lines;
}

bool matches(const read_line& line, unsigned int exponent, int bit_min, int bit_max) {
  return line.code == LINE_VALID && line.record.exponent == exponent && line.record.bit_min == bit_min &&
         line.record.bit_max == bit_max;
}

// The file the rewrite should leave, or false when no line matches.
bool expected_file(const std::vector<read_line>& lines, unsigned int exponent, int bit_min, int bit_max,
                   int new_bit_min, std::string* out) {
  bool modifying = bit_min < new_bit_min && new_bit_min < bit_max;
  size_t target = lines.size();
  for (size_t i = 0; i < lines.size(); i++) {
    if (matches(lines[i], exponent, bit_min, bit_max)) {
      target = i;
      break;
    }
  }
  if (target == lines.size()) return false;

  // When clearing, the block above the line that goes with it: back to the previous
  // valid line, else to just below the first blank line, else nothing.
  size_t first_kept_above = target;
  if (!modifying) {
    size_t first_blank = lines.size();
    size_t last_valid = lines.size();
    for (size_t i = 0; i < target; i++) {
      if (lines[i].code == LINE_VALID) last_valid = i;
      if (lines[i].code == LINE_BLANK && first_blank == lines.size()) first_blank = i;
    }
    if (last_valid != lines.size())
      first_kept_above = last_valid + 1;
    else if (first_blank != lines.size())
      first_kept_above = first_blank + 1;
  }

  out->clear();
  for (size_t i = 0; i < lines.size(); i++) {
    const read_line& line = lines[i];
    if (i == target) {
      if (modifying) {
        char numbers[48];
        snprintf(numbers, sizeof(numbers), "%u,%d,%d", exponent, new_bit_min, bit_max);
        *out += "Factor=";
        if (line.record.key[0] != '\0') *out += std::string(line.record.key) + ",";
        *out += numbers;
        *out += line.text.substr(line.trailing_pos);
      }
      continue;
    }
    bool dropped = !modifying && i >= first_kept_above && i < target && line.code != LINE_VALID;
    if (!dropped) *out += line.text;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  uint8_t pick = in.byte();
  uint8_t how = in.byte();
  uint32_t other = in.u32();
  std::string before = in.rest();
  fuzz_write_file(WORK_FILE, reinterpret_cast<const uint8_t*>(before.data()), before.size());
  remove(REWRITE_TEMP_NAME);

  std::vector<read_line> lines = read_lines(WORK_FILE);
  std::vector<size_t> valid;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].code == LINE_VALID) valid.push_back(i);
  }
  unsigned int exponent = other;
  int bit_min = static_cast<int>(how >> 4);
  int bit_max = bit_min + 1 + (how & 3);
  if (!valid.empty() && pick < 0xF0) {  // mostly a line of the file, sometimes anything
    const assignment_record& record = lines[valid[pick % valid.size()]].record;
    exponent = record.exponent;
    bit_min = record.bit_min;
    bit_max = record.bit_max;
  }
  int new_bit_min;
  switch (how % 5) {
    case 0: new_bit_min = 0; break;
    case 1: new_bit_min = bit_min; break;
    case 2: new_bit_min = bit_max; break;
    case 3: new_bit_min = bit_min + 1 + static_cast<int>(other % 256); break;
    default: new_bit_min = static_cast<int>(other); break;
  }

  std::string expected;
  bool present = expected_file(lines, exponent, bit_min, bit_max, new_bit_min, &expected);
  int result = modify_assignment_file(WORK_FILE, exponent, bit_min, bit_max, new_bit_min);
  fuzz_check(result == REWRITE_OK || result == REWRITE_CANNOT_OPEN || result == REWRITE_CANNOT_CREATE_TEMP ||
                 result == REWRITE_NOT_FOUND || result == REWRITE_CANNOT_RENAME || result == 7,
             "result code outside 0 and 3..7");
  fuzz_check(result == (present ? REWRITE_OK : REWRITE_NOT_FOUND), "found / not found differs from the file");
  bool exists = false;
  std::string after = fuzz_read_file(WORK_FILE, &exists);
  fuzz_check(exists, "the assignment file is gone");
  if (present) {
    fuzz_check(after == expected, "the new file differs from the expected one");
    bool temp_left = false;
    fuzz_read_file(REWRITE_TEMP_NAME, &temp_left);
    fuzz_check(!temp_left, "the temporary file is left after a rewrite");
  } else {
    fuzz_check(after == before, "the file changed although the assignment was not found");
  }
  bool lock_left = false;
  fuzz_read_file("worktodo.txt.lck", &lock_left);
  fuzz_check(!lock_left, "a lock file is left behind");
  return 0;
}
