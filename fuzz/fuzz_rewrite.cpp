// Fuzz target of the assignment file rewrite: the input becomes the assignment
// file, its first bytes pick the assignment to change (one of the file's valid
// lines, or values it does not hold) and the new lower bit level. The expected new
// file is built here line by line from the rules (first matching line rebuilt, its
// trailing text shortened when the line would outgrow the reader, or removed with the
// comment and blank lines directly above it; a byte-order mark at the start and every
// other line byte for byte) and must match the file the rewrite leaves exactly.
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
  line_kind code;
  assignment_record record;
  size_t trailing_pos;
  std::string text;  // every character the reader took, line end included
};

const char BOM[] = "\xEF\xBB\xBF";

std::vector<read_line> read_lines(const char* name, bool* bom) {
  std::vector<read_line> lines;
  FILE* file = fopen(name, "r");
  fuzz_check(file != nullptr, "cannot open the assignment file");
  char start[3];
  *bom = fread(start, 1, 3, file) == 3 && memcmp(start, BOM, 3) == 0;
  if (!*bom) fseek(file, 0, SEEK_SET);
  for (;;) {
    read_line line;
    line.trailing_pos = 0;
    line.code = read_assignment_line(file, &line.record, nullptr, &line.trailing_pos, &line.text);
    if (line.code == line_kind::end_of_file) break;
    lines.push_back(line);
  }
  fclose(file);
  return lines;
}

bool matches(const read_line& line, unsigned int exponent, int bit_min, int bit_max) {
  return line.code == line_kind::valid && line.record.exponent == exponent && line.record.bit_min == bit_min &&
         line.record.bit_max == bit_max;
}

// The file the rewrite should leave, or false when no line matches.
bool expected_file(const std::vector<read_line>& lines, bool bom, unsigned int exponent, int bit_min, int bit_max,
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
      if (lines[i].code == line_kind::valid) last_valid = i;
      if (lines[i].code == line_kind::blank && first_blank == lines.size()) first_blank = i;
    }
    if (last_valid != lines.size())
      first_kept_above = last_valid + 1;
    else if (first_blank != lines.size())
      first_kept_above = first_blank + 1;
  }

  *out = bom ? BOM : "";
  for (size_t i = 0; i < lines.size(); i++) {
    const read_line& line = lines[i];
    if (i == target) {
      if (modifying) {
        const size_t line_start = out->size();
        char numbers[48];
        snprintf(numbers, sizeof(numbers), "%u,%d,%d", exponent, new_bit_min, bit_max);
        *out += "Factor=";
        if (line.record.key[0] != '\0') *out += std::string(line.record.key) + ",";
        *out += numbers;
        std::string trailing = line.text.substr(line.trailing_pos), end;
        for (const char* e : {"\r\n", "\n"}) {
          size_t n = strlen(e);
          if (end.empty() && trailing.size() >= n && trailing.compare(trailing.size() - n, n, e) == 0) {
            end = e;
            trailing.resize(trailing.size() - n);
          }
        }
        size_t room = out->size() - line_start < 99 ? 99 - (out->size() - line_start) : 0;
        if (trailing.size() > room) {
          while (room > 0 && (static_cast<unsigned char>(trailing[room]) & 0xC0) == 0x80) room--;
          trailing.resize(room);
        }
        *out += trailing + end;
      }
      continue;
    }
    bool dropped = !modifying && i >= first_kept_above && i < target &&
                   (line.code == line_kind::blank || line.code == line_kind::comment);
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

  bool bom = false;
  std::vector<read_line> lines = read_lines(WORK_FILE, &bom);
  std::vector<size_t> valid;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].code == line_kind::valid) valid.push_back(i);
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
  bool present = expected_file(lines, bom, exponent, bit_min, bit_max, new_bit_min, &expected);
  const rewrite_result result = modify_assignment_file(WORK_FILE, exponent, bit_min, bit_max, new_bit_min);
  fuzz_check(result == rewrite_result::ok || result == rewrite_result::cannot_open ||
                 result == rewrite_result::cannot_create_temp || result == rewrite_result::not_found ||
                 result == rewrite_result::cannot_rename || result == rewrite_result::cannot_lock,
             "result code outside 0 and 3..7");
  fuzz_check(result == (present ? rewrite_result::ok : rewrite_result::not_found),
             "found / not found differs from the file");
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
