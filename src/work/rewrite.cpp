// The rewrite of the assignment file through a temporary file and an atomic rename, under
// the assignment file's lock.
#include "work/rewrite.h"

#include <cstdio>
#include <string>

#include "core/regular_file.h"
#include "core/replace_file.h"
#include "work/assignment.h"
#include "work/worktodo_lock.h"

namespace {

constexpr unsigned long CUT_UNSET = ~0ul;
// Characters of a line before its line end that the reader takes whole.
constexpr size_t LINE_TEXT_LIMIT = ASSIGNMENT_LINE_CHARS - 1;

bool same_assignment(const assignment_record& record, unsigned int exponent, int bit_min, int bit_max) {
  return record.exponent == exponent && record.bit_min == bit_min && record.bit_max == bit_max;
}

// Blank and comment lines go with a cleared assignment; a line that carries data (another
// work type, a mistyped or over-long assignment) is somebody's work and always stays.
bool goes_with_the_block(line_kind code) { return code == line_kind::blank || code == line_kind::comment; }

// First line of the block that goes with the assignment when it is cleared: just below the
// previous valid line, else just below the first blank line, else the assignment itself.
unsigned long find_cut(FILE* file, unsigned int exponent, int bit_min, int bit_max) {
  unsigned long cut = CUT_UNSET;
  assignment_record record;
  for (unsigned long n = 1;; ++n) {
    line_kind code = read_assignment_line(file, &record, nullptr, nullptr);
    if (code == line_kind::end_of_file) break;
    if (code == line_kind::valid) {
      if (same_assignment(record, exponent, bit_min, bit_max)) {
        if (n < cut) cut = n;
        break;
      }
      cut = n + 1;
    } else if (code == line_kind::blank && cut == CUT_UNSET) {
      cut = n + 1;
    }
  }
  return cut;
}

// Drops bytes from the end of `text` until at most `length` remain, never inside a UTF-8
// sequence.
void shorten_text(std::string* text, size_t length) {
  if (text->size() <= length) return;
  while (length > 0 && (static_cast<unsigned char>((*text)[length]) & 0xC0) == 0x80) --length;
  text->resize(length);
}

// The changed line: "Factor=", the key and a comma when there is a key, the three numbers,
// then everything that followed bit_max's digits, line end included. When the new bit_min
// has more digits and the line would no longer fit the reader, the trailing text is
// shortened (never a field), so the assignment is not lost as an over-long line.
std::string rebuilt_line(const assignment_record& record, int new_bit_min, const std::string& line,
                         size_t trailing_pos) {
  char numbers[48];
  snprintf(numbers, sizeof(numbers), "%u,%u,%u", record.exponent, static_cast<unsigned int>(new_bit_min),
           static_cast<unsigned int>(record.bit_max));
  std::string text = "Factor=";
  if (record.key[0] != '\0') text += std::string(record.key) + ",";
  text += numbers;
  std::string trailing = line.substr(trailing_pos);
  std::string line_end;
  if (!trailing.empty() && trailing.back() == '\n') {
    trailing.pop_back();
    line_end = "\n";
    if (!trailing.empty() && trailing.back() == '\r') {
      trailing.pop_back();
      line_end = "\r\n";
    }
  }
  if (text.size() + trailing.size() > LINE_TEXT_LIMIT)
    shorten_text(&trailing, text.size() < LINE_TEXT_LIMIT ? LINE_TEXT_LIMIT - text.size() : 0);
  return text + trailing + line_end;
}

// Rewinds to the first line (past a byte-order mark); false when the file had to be
// reopened and could not be.
bool rewind_lines(FILE** in, const char* file_name) {
  if (fseek(*in, 0, SEEK_SET) != 0) {
    fclose(*in);
    *in = open_regular_file(file_name, "rb");
    if (*in == nullptr) return false;
  }
  skip_byte_order_mark(*in);
  return true;
}

// The rewrite itself; the caller holds the lock.
rewrite_result rewrite_file(const char* file_name, unsigned int exponent, int bit_min, int bit_max, int new_bit_min) {
  FILE* in = open_regular_file(file_name, "rb");
  if (in == nullptr) return rewrite_result::cannot_open;
  replace_file_t out;
  if (replace_file_begin(&out, file_name, REWRITE_TEMP_NAME) != REPLACE_OK) {
    fclose(in);
    replace_file_abandon(&out);
    return rewrite_result::cannot_create_temp;
  }

  const bool byte_order_mark = skip_byte_order_mark(in);
  bool modifying = bit_min < new_bit_min && new_bit_min < bit_max;
  unsigned long cut = modifying ? CUT_UNSET : find_cut(in, exponent, bit_min, bit_max);
  if (!rewind_lines(&in, file_name)) {
    replace_file_abandon(&out);
    return rewrite_result::cannot_open;
  }
  if (byte_order_mark) replace_file_write(&out, UTF8_BYTE_ORDER_MARK, 3);

  bool found = false;
  assignment_record record;
  std::string line;
  for (unsigned long n = 1;; ++n) {
    size_t trailing_pos = 0;
    line_kind code = read_assignment_line(in, &record, nullptr, &trailing_pos, &line);
    if (code == line_kind::end_of_file) break;
    if (code == line_kind::valid && !found && same_assignment(record, exponent, bit_min, bit_max)) {
      found = true;
      if (modifying) {
        std::string text = rebuilt_line(record, new_bit_min, line, trailing_pos);
        replace_file_write(&out, text.data(), text.size());
      }
      continue;
    }
    if (code == line_kind::valid || found || n < cut || !goes_with_the_block(code))
      replace_file_write(&out, line.data(), line.size());
  }
  // A read error must not pass for the end of the file: the rest of the work would be lost.
  bool read_failed = ferror(in) != 0;
  fclose(in);
  if (read_failed || !found) {
    replace_file_abandon(&out);
    return read_failed ? rewrite_result::cannot_open : rewrite_result::not_found;
  }
  int replaced = replace_file_commit(&out);
  if (replaced == REPLACE_RENAME_FAILED) return rewrite_result::cannot_rename;
  return replaced == REPLACE_OK ? rewrite_result::ok : rewrite_result::cannot_create_temp;
}

}  // namespace

rewrite_result modify_assignment_file(const char* file_name, unsigned int exponent, int bit_min, int bit_max,
                                      int new_bit_min, int lock_timeout_ms, const std::atomic<int>* stop_requests,
                                      int lock_report_interval_ms) {
  // The file is opened only once the lock is held, so the new content is never made from
  // a copy that a tool changed meanwhile.
  const worktodo_lock_result lock = worktodo_lock_acquire(file_name, lock_timeout_ms, stop_requests,
                                                          lock_report_interval_ms);
  if (lock == worktodo_lock_result::timed_out) return rewrite_result::cannot_lock;
  if (lock == worktodo_lock_result::stopped) return rewrite_result::stopped;
  const rewrite_result result = rewrite_file(file_name, exponent, bit_min, bit_max, new_bit_min);
  if (lock == worktodo_lock_result::held) worktodo_lock_release();
  return result;
}
