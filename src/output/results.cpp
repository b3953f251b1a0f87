// Factor lines and result records: console text, "results.txt" and "results.json.txt".
#include "output/results.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/compiler.h"
#include "core/kill_point.h"
#include "core/regular_file.h"
#include "core/result_layout.h"
#include "core/sieve_geometry.h"
#include "core/version.h"
#include "output/console.h"
#include "output/json_text.h"
#include "platform/platform.h"

namespace {

void append_printf(std::string* out, const char* format, ...) ZORFEL_PRINTF_FORMAT(2, 3);

// Measures with a null buffer first, then formats into a string of exactly that size, so file
// names, identities and factor lists of any length are not cut. An empty or failed result appends
// nothing.
void append_printf(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass consumes `args`; the writing pass needs its own copy.
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, again);
    out->append(text.c_str(), static_cast<size_t>(n));
  }
  va_end(again);
}

// "UID: user/computer, " when both identities are set, else empty.
std::string uid_prefix(const run_settings& settings) {
  std::string prefix;
  // One identity alone gives no prefix. The text lines and the comparison in
  // write_result_records() both use this result, so they have to agree on it.
  if (settings.v5_user_id[0] != '\0' && settings.computer_id[0] != '\0')
    append_printf(&prefix, "UID: %s/%s, ", settings.v5_user_id, settings.computer_id);
  return prefix;
}

// One record for one results file.
struct pending_record {
  const char* file_name;
  std::string text;
  // Null until append_records() has opened the file, which is how its closing loop knows what to
  // skip.
  FILE* file;
  // Size before the append, and so the length to cut the file back to.
  uint64_t old_size;
};

// Takes the error as a parameter because the closing and truncating done before the report may
// change errno.
void print_unwritten(unsigned int exponent, const char* file_name, int error) {
  console_log_printf("ERROR: cannot write the result of M%u to \"%s\": %s\n", exponent, file_name, strerror(error));
}

// Appends each record to its file, flushed to disk, all or none: when one cannot be
// written (full disk, read-only file, no permission) the ERROR line is printed for it, the
// records already appended are cut off again, and false is returned, so that the stage
// can be redone later without doubling a record in the files that took it.
bool append_records(unsigned int exponent, pending_record* records, int count) {
  int failed = -1, error = 0;
  // Cleared for all records up front: after an early failure the later ones were never opened, and
  // the closing loop below visits them too.
  for (int i = 0; i < count; i++) records[i].file = nullptr;
  for (int i = 0; i < count && failed < 0; i++) {
    pending_record& r = records[i];
    // Plain fopen(): a results file may be a terminal or a device such as /dev/full.
    r.file = fopen(r.file_name, "ab");
    // When only the size query fails, the file is already open; nothing has been written to it and
    // the closing loop closes it.
    if (r.file == nullptr || platform_file_size(r.file, &r.old_size) != file_result::ok) {
      error = errno;
      failed = i;
      break;
    }
    // A short write already counts as failed, and the flush is then skipped, so errno still
    // belongs to the write.
    bool written = fwrite(r.text.data(), 1, r.text.size(), r.file) == r.text.size();
    // A file that is not a regular file (a terminal, /dev/full) cannot be synced; the write
    // itself decides for it.
    written = written && platform_flush_to_disk(r.file) != flush_result::failed;
    if (!written) {
      // Saved at once, before the cleanup calls can overwrite it. `failed` also ends the loop, so
      // no later file is touched.
      error = errno;
      failed = i;
    } else if (i + 1 < count) {
      kill_point("between-record-files");
    }
  }
  for (int i = 0; i < count; i++) {
    pending_record& r = records[i];
    if (r.file == nullptr) continue;
    // Cuts back the records that were appended before the failing one. The flush makes the shorter
    // length lasting; its result is ignored since the call returns false in any case.
    if (failed >= 0 && i < failed && platform_truncate_file(r.file, r.old_size) == file_result::ok)
      (void)platform_flush_to_disk(r.file);
    // Closing can report an error too. It counts only when nothing failed earlier, so the ERROR
    // line names the first cause.
    if (fclose(r.file) != 0 && failed < 0) {
      error = errno;
      failed = i;
    }
  }
  if (failed < 0) return true;
  print_unwritten(exponent, records[failed].file_name, error);
  return false;
}

// Returns the time line as text instead of writing it to a file, so that it can be joined to the
// record and reach the file in the same append.
std::string time_line() {
  time_t now = time(nullptr);
  struct tm utc = {};
  platform_utc_time(now, &utc);
  char text[32];
  result_time_text(&utc, text);
  return std::string("[") + text + "]\n";
}

// Self-tests never count as partial, whatever their class count.
bool run_is_partial(const run_settings& settings, const stage_view& stage) {
  return settings.mode == MODE_NORMAL && stage.classes_done < CLASSES_PER_STAGE;
}

// Factor lines of the current class, written once its checkpoint holds them.
std::string queued_factor_lines;

// The whole file into `out`; a missing file, or one that is not a regular file (a device
// reads without end), reads as empty. False on another failure.
bool read_whole_file(const char* file_name, std::string* out) {
  out->clear();
  FILE* file = open_regular_file(file_name, "rb");
  // ENOENT stands for the missing file and EINVAL for one that is not regular; both leave `out`
  // empty and count as read.
  if (file == nullptr) return errno == ENOENT || errno == EINVAL;
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof(block), file)) > 0) out->append(block, n);
  // Has to be asked before fclose(), after which the stream may no longer be used. A zero from
  // fread() alone does not tell the end of the file from an error.
  const bool read = ferror(file) == 0;
  fclose(file);
  return read;
}

// The last line of `file_name` without its line end; empty when there is none.
std::string last_line_of(const char* file_name) {
  FILE* file = open_regular_file(file_name, "rb");
  if (file == nullptr) return std::string();
  constexpr long TAIL = 8192;  // longer than any record line
  std::string tail;
  if (fseek(file, 0, SEEK_END) == 0) {
    const long size = ftell(file);
    // Only the end of the file is read: for 10000 bytes reading starts at 10000 - 8192 = 1808, for
    // a shorter file at 0.
    if (size > 0 && fseek(file, size > TAIL ? size - TAIL : 0, SEEK_SET) == 0) {
      char block[TAIL];
      tail.assign(block, fread(block, 1, sizeof(block), file));
    }
  }
  fclose(file);
  // Text without a final line feed is a line that was cut off while being written. It is reported
  // as no line, so the caller does not take it for a complete record.
  if (tail.empty() || tail.back() != '\n') return std::string();
  tail.pop_back();
  // With the final line feed removed, the last remaining one ends the line before: "a\nb" gives
  // "b". When there is none, the whole tail is the line.
  const size_t start = tail.rfind('\n');
  return start == std::string::npos ? tail : tail.substr(start + 1);
}

// A JSON record line with its time stamp's value blanked, to compare two records.
std::string without_json_timestamp(std::string line) {
  const std::string key = "\"timestamp\":\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return line;
  const size_t end = line.find('"', at + key.size());
  // Removes the value but keeps the key and both quotes, so two records that differ only in time
  // become equal. A line without the key comes back unchanged.
  if (end != std::string::npos) line.erase(at + key.size(), end - at - key.size());
  return line;
}

// The results-file line of factor `text` (without its time line).
std::string factor_line(const run_settings& settings, const stage_view& stage, const char* text) {
  // The star marks a factor found while classes of the stage are still open, and only with the
  // setting 2.
  const char* star = (settings.stop_after_factor == 2 && stage.classes_done < CLASSES_PER_STAGE) ? "*" : "";
  std::string line = uid_prefix(settings);
  append_printf(&line, "%s%u has a factor: %s [TF:%d:%d%s:zorfel %s %s]\n", "M", stage.exponent, text, stage.bit_min,
                stage.bit_max, star, ZORFEL_VERSION, stage.kernel_name);
  return line;
}

}  // namespace

// Builds the record in every mode but queues it in normal mode alone; nothing is written to a file
// here. Calls for one class are expected in index order, since index 0 brings the time line for
// the whole block.
void report_factor(const run_settings& settings, const stage_view& stage, int index, const char* text) {
  if (text == nullptr) text = "";
  std::string record;
  if (settings.mode == MODE_NORMAL && settings.time_stamp_in_results == 1 && index == 0) record = time_line();
  if (index < RESULT_SLOTS) {
    if (settings.mode != MODE_SELFTEST_SHORT) {
      // In print mode 1 the progress line ends in a carriage return, so a line feed is needed
      // first or the factor would overwrite it.
      if (settings.print_mode == 1 && index == 0) printf("\n");
      printf("%s%u has a factor: %s\n", "M", stage.exponent, text);
    }
    record += factor_line(settings, stage, text);
  } else {
    // With ten slots, index 13 means that 13 - 10 = 3 factors were left out.
    int not_shown = index - RESULT_SLOTS;
    if (settings.mode != MODE_SELFTEST_SHORT)
      printf("%s%u: %d additional factors not shown\n", "M", stage.exponent, not_shown);
    append_printf(&record, "%s%s%u: %d additional factors not shown\n", uid_prefix(settings).c_str(), "M",
                  stage.exponent, not_shown);
  }
  if (settings.mode != MODE_NORMAL) return;
  queued_factor_lines += record;
}

bool write_queued_factor_lines(const run_settings& settings, const stage_view& stage) {
  if (queued_factor_lines.empty()) return true;
  pending_record results{settings.results_file, queued_factor_lines, nullptr, 0};
  // Emptied before the write and whatever its outcome, so a later call cannot append the same
  // lines again. The record above holds its own copy of the text.
  queued_factor_lines.clear();
  return append_records(stage.exponent, &results, 1);
}

void discard_queued_factor_lines() { queued_factor_lines.clear(); }

// Scans the results file once, collects the absent lines in one block and appends that block in a
// single step, so either all of them arrive or the call fails.
bool write_missing_factor_lines(const run_settings& settings, const stage_view& stage, const char* factor_list) {
  if (settings.mode != MODE_NORMAL || factor_list == nullptr || factor_list[0] == '\0') return true;
  std::string content;
  if (!read_whole_file(settings.results_file, &content)) {
    print_unwritten(stage.exponent, settings.results_file, errno);
    return false;
  }
  std::string block;
  for (const char* c = factor_list; *c != '\0';) {
    // Everything outside quotes is skipped, so commas and spaces between the factors do not
    // matter: "123","456" yields 123 and then 456.
    if (*c != '"') {
      c++;
      continue;
    }
    const char* end = strchr(c + 1, '"');
    // A quote without a partner ends the scan; the factors before it are still handled.
    if (end == nullptr) break;
    const std::string text(c + 1, static_cast<size_t>(end - c - 1));
    c = end + 1;
    char needle[160];
    // The search text stops after the upper bit level, so a line counts as present with or without
    // the star and whatever version or kernel follows.
    snprintf(needle, sizeof(needle), "%s%u has a factor: %s [TF:%d:%d", "M", stage.exponent, text.c_str(),
             stage.bit_min, stage.bit_max);
    // The block is searched as well, so a factor listed twice is added once.
    if (content.find(needle) != std::string::npos || block.find(needle) != std::string::npos) continue;
    // The time line is made only when the first absent factor turns up, so one stamp heads the
    // block and none is written when nothing is absent.
    if (block.empty() && settings.time_stamp_in_results == 1) block = time_line();
    block += factor_line(settings, stage, text.c_str());
  }
  if (block.empty()) return true;
  pending_record results{settings.results_file, block, nullptr, 0};
  return append_records(stage.exponent, &results, 1);
}

std::string json_result_record(const run_settings& settings, const stage_view& stage, int factors,
                               const char* timestamp) {
  std::string aid, user, computer, factor_part;
  // Each optional member brings its own leading comma, so leaving one out keeps the JSON valid.
  if (stage.assignment_id[0] != '\0') append_printf(&aid, ", \"aid\":\"%s\"", json_escape(stage.assignment_id).c_str());
  if (settings.v5_user_id[0] != '\0')
    append_printf(&user, ", \"user\":\"%s\"", json_escape(settings.v5_user_id).c_str());
  if (settings.computer_id[0] != '\0')
    append_printf(&computer, ", \"computer\":\"%s\"", json_escape(settings.computer_id).c_str());
  // Inserted without escaping: the list already consists of quoted decimals, and escaping would
  // turn its quotes into text.
  if (stage.factor_list[0] != '\0') append_printf(&factor_part, ", \"factors\":[%s]", stage.factor_list);
  std::string line;
  append_printf(&line,
                "{\"exponent\":%u, \"worktype\":\"TF\", \"status\":\"%s\", \"bitlo\":%2d, \"bithi\":%2d, "
                "\"rangecomplete\":%s%s, \"program\":%s, \"timestamp\":\"%s\"%s%s%s}",
                stage.exponent, factors > 0 ? "F" : "NF", stage.bit_min, stage.bit_max,
                run_is_partial(settings, stage) ? "false" : "true", factor_part.c_str(),
                json_program_object(stage.kernel_name).c_str(), timestamp, user.c_str(), computer.c_str(), aid.c_str());
  return line;
}

// The console line is printed first and does not depend on the files. In normal mode the records
// still needed are then gathered and handed to append_records() together, which gives them their
// common success or failure.
bool write_result_records(const run_settings& settings, const stage_view& stage, int factors,
                          bool may_be_written_already, const std::string& proof_line) {
  std::string prefix = uid_prefix(settings);
  bool partial = run_is_partial(settings, stage);
  std::string inner;
  if (factors != 0)
    append_printf(&inner, "found %d factor%s for %s%u from 2^%2d to 2^%2d %s[zorfel %s %s]", factors,
                  factors > 1 ? "s" : "", "M", stage.exponent, stage.bit_min, stage.bit_max,
                  partial ? "(partially tested) " : "", ZORFEL_VERSION, stage.kernel_name);
  else
    append_printf(&inner, "no factor for %s%u from 2^%d to 2^%d [zorfel %s %s]", "M", stage.exponent, stage.bit_min,
                  stage.bit_max, ZORFEL_VERSION, stage.kernel_name);

  time_t now = time(nullptr);
  struct tm utc = {};
  platform_utc_time(now, &utc);
  char timestamp[32];
  json_time_text(&utc, timestamp);
  std::string line = json_result_record(settings, stage, factors, timestamp);

  if (settings.mode != MODE_SELFTEST_SHORT) printf("%s\n", inner.c_str());
  // Self-tests end here successfully without touching a results file.
  if (settings.mode != MODE_NORMAL) return true;
  std::string text_record = settings.time_stamp_in_results == 1 ? time_line() : std::string();
  text_record += prefix + inner + "\n";
  pending_record records[3];
  int count = 0;
  // Compares against the record without its time line. That line stands before the record in the
  // file, so the last line holds no time and can be matched directly.
  if (!may_be_written_already || last_line_of(settings.results_file) != prefix + inner)
    records[count++] = {settings.results_file, text_record, nullptr, 0};
  // The JSON line carries its time inside, so the stamp is blanked on both sides. Without that, a
  // resumed stage would never recognise its own earlier record.
  if (!may_be_written_already ||
      without_json_timestamp(last_line_of(settings.results_json_file)) != without_json_timestamp(line))
    records[count++] = {settings.results_json_file, line + "\n", nullptr, 0};
  // The proof line is compared whole. An empty one means there is nothing to store and the file is
  // left alone.
  if (!proof_line.empty() && (!may_be_written_already || last_line_of(PROOF_FILE_NAME) != proof_line))
    records[count++] = {PROOF_FILE_NAME, proof_line + "\n", nullptr, 0};
  // No record left to write means that each file already ends with its own, which counts as
  // success.
  return count == 0 || append_records(stage.exponent, records, count);
}

void print_discarded_factor(const char* factor_text, unsigned int exponent) {
  console_log_printf("ERROR: discarding incorrect factor %s reported by the GPU for M%u\n", factor_text, exponent);
}
