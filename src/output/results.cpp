// Factor lines and result records: console text, "results.txt" and "results.json.txt".
#include "output/results.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/console.h"
#include "output/json_text.h"

namespace {

void append_printf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The first pass only measures, the second writes into a string of exactly that size plus the
// terminating zero, so records of any length keep all their text.
void append_printf(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass reads from this copy.
  va_list again;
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
std::string uid_prefix(const mystuff_t* m) {
  std::string prefix;
  // A single identity gives no prefix, unlike the JSON record, which writes each one on its own.
  if (m->v5_user_id[0] != '\0' && m->computer_id[0] != '\0')
    append_printf(&prefix, "UID: %s/%s, ", m->v5_user_id, m->computer_id);
  return prefix;
}

// One record for one results file.
struct pending_record {
  // The caller sets file_name and text; append_records fills in file and old_size, the length to
  // return to if the set fails.
  const char* file_name;
  std::string text;
  FILE* file;
  off_t old_size;
};

// The caller passes a saved errno, because later calls such as fclose may change the global one.
void print_unwritten(mystuff_t* mystuff, const char* file_name, int error) {
  console_log_printf(mystuff, "ERROR: cannot write the result of M%u to \"%s\": %s\n", mystuff->exponent, file_name,
                     strerror(error));
  mystuff->results_unwritten++;
}

// Appends each record to its file, flushed to disk, all or none: when one cannot be
// written (full disk, read-only file, no permission) the ERROR line is printed for it, the
// records already appended are cut off again, and false is returned, so that the stage
// can be redone later without doubling a record in the files that took it.
bool append_records(mystuff_t* mystuff, pending_record* records, int count) {
  // failed is the index of the first record that could not be written, -1 while all is well.
  int failed = -1, error = 0;
  // Clearing every handle first lets the closing loop tell opened files from those never reached.
  for (int i = 0; i < count; i++) records[i].file = nullptr;
  for (int i = 0; i < count && failed < 0; i++) {
    pending_record& r = records[i];
    r.file = fopen(r.file_name, "a");
    struct stat info;
    // fstat runs only on an open file, so errno belongs to whichever call failed. A file that
    // opened but failed fstat is still closed below.
    if (r.file == nullptr || fstat(fileno(r.file), &info) != 0) {
      error = errno;
      failed = i;
      break;
    }
    // Taken before the write: with 500 bytes here, an undone record of 80 bytes is cut off by
    // truncating to 500.
    r.old_size = info.st_size;
    bool written = fwrite(r.text.data(), 1, r.text.size(), r.file) == r.text.size();
    // fsync sees only what has left the stdio buffer, so fflush must come first. The && chain
    // stops at the first failure, which keeps that call's errno.
    written = written && fflush(r.file) == 0;
    // A file that is not a regular file (a terminal, /dev/full) cannot be synced; the write
    // itself decides for it.
    written = written && (fsync(fileno(r.file)) == 0 || errno == EINVAL || errno == EROFS);
    if (!written) {
      error = errno;
      failed = i;
    }
  }
  // Files stay open until the outcome of all writes is known, since undoing a record needs its
  // descriptor. With failed = 1, record 0 is truncated to its old size and synced again.
  for (int i = 0; i < count; i++) {
    pending_record& r = records[i];
    if (r.file == nullptr) continue;
    if (failed >= 0 && i < failed && ftruncate(fileno(r.file), r.old_size) == 0) fsync(fileno(r.file));
    // Closing can also report a write error, so it is checked, but it does not replace an earlier
    // failure.
    if (fclose(r.file) != 0 && failed < 0) {
      error = errno;
      failed = i;
    }
  }
  if (failed < 0) return true;
  // One call prints at most one ERROR line and raises results_unwritten by one, however many
  // records it was given.
  print_unwritten(mystuff, records[failed].file_name, error);
  return false;
}

// Returns the time line as a string so that it joins the record and is written or undone with it.
std::string time_line() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  result_time_text(&utc, text);
  return std::string("[") + text + "]\n";
}

// Self-test runs never count as partial, whatever classes_done says.
bool run_is_partial(const mystuff_t* m) { return m->mode == MODE_NORMAL && m->classes_done < CLASSES_PER_STAGE; }

}  // namespace

void report_factor(mystuff_t* mystuff, int index, const char* text) {
  // The overflow call passes null, which must not reach a %s.
  if (text == nullptr) text = "";
  std::string prefix = uid_prefix(mystuff);
  std::string record;
  // The time line heads only the first factor of a class; later ones follow beneath it.
  if (mystuff->mode == MODE_NORMAL && mystuff->time_stamp_in_results == 1 && index == 0) record = time_line();
  if (index < RESULT_SLOTS) {
    if (mystuff->mode != MODE_SELFTEST_SHORT) {
      // In this print mode the progress line ends in a carriage return, so a line feed keeps the
      // factor from overwriting it.
      if (mystuff->print_mode == 1 && index == 0) printf("\n");
      printf("%s%u has a factor: %s\n", "M", mystuff->exponent, text);
    }
    // The star marks a factor line written before all classes were done, when stop_after_factor is
    // 2.
    const char* star = (mystuff->stop_after_factor == 2 && mystuff->classes_done < CLASSES_PER_STAGE) ? "*" : "";
    append_printf(&record, "%s%s%u has a factor: %s [TF:%d:%d%s:zorfel %s %s]\n", prefix.c_str(), "M",
                  mystuff->exponent, text, mystuff->bit_min, mystuff->bit_max_current, star, ZORFEL_VERSION,
                  mystuff->kernel_name);
  } else {
    // Here index is the class's total count: with ten slots, 13 means 3 factors not shown.
    int not_shown = index - RESULT_SLOTS;
    if (mystuff->mode != MODE_SELFTEST_SHORT)
      printf("%s%u: %d additional factors not shown\n", "M", mystuff->exponent, not_shown);
    append_printf(&record, "%s%s%u: %d additional factors not shown\n", prefix.c_str(), "M", mystuff->exponent,
                  not_shown);
  }
  // Self-tests end here, so they never touch the results file.
  if (mystuff->mode != MODE_NORMAL) return;
  pending_record results{mystuff->results_file, record, nullptr, 0};
  append_records(mystuff, &results, 1);
}

std::string json_result_record(const mystuff_t* mystuff, int factors, const char* timestamp) {
  std::string aid, user, computer, factor_part;
  // Each optional field brings its own leading comma, so an unset one leaves no gap in the JSON.
  if (mystuff->assignment_id[0] != '\0')
    append_printf(&aid, ", \"aid\":\"%s\"", json_escape(mystuff->assignment_id).c_str());
  if (mystuff->v5_user_id[0] != '\0')
    append_printf(&user, ", \"user\":\"%s\"", json_escape(mystuff->v5_user_id).c_str());
  if (mystuff->computer_id[0] != '\0')
    append_printf(&computer, ", \"computer\":\"%s\"", json_escape(mystuff->computer_id).c_str());
  // factor_list goes in unescaped, so it must already hold valid comma-separated JSON elements.
  if (mystuff->factor_list[0] != '\0')
    append_printf(&factor_part, ", \"factors\":[%s]", mystuff->factor_list);
  std::string line;
  append_printf(&line,
                "{\"exponent\":%u, \"worktype\":\"TF\", \"status\":\"%s\", \"bitlo\":%2d, \"bithi\":%2d, "
                "\"rangecomplete\":%s%s, \"program\":{\"name\":\"zorfel\", \"version\":\"%s\", "
                "\"subversion\":\"%s\"}, \"timestamp\":\"%s\"%s%s%s}",
                mystuff->exponent, factors > 0 ? "F" : "NF", mystuff->bit_min, mystuff->bit_max_current,
                run_is_partial(mystuff) ? "false" : "true", factor_part.c_str(), ZORFEL_VERSION, mystuff->kernel_name,
                timestamp, user.c_str(), computer.c_str(), aid.c_str());
  return line;
}

void write_result_records(mystuff_t* mystuff, int factors) {
  std::string prefix = uid_prefix(mystuff);
  bool partial = run_is_partial(mystuff);
  std::string inner;
  if (factors != 0)
    append_printf(&inner, "found %d factor%s for %s%u from 2^%2d to 2^%2d %s[zorfel %s %s]", factors,
                  factors > 1 ? "s" : "", "M", mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current,
                  partial ? "(partially tested) " : "", ZORFEL_VERSION, mystuff->kernel_name);
  else
    append_printf(&inner, "no factor for %s%u from 2^%d to 2^%d [zorfel %s %s]", "M", mystuff->exponent,
                  mystuff->bit_min, mystuff->bit_max_current, ZORFEL_VERSION, mystuff->kernel_name);

  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char timestamp[32];
  json_time_text(&utc, timestamp);
  std::string line = json_result_record(mystuff, factors, timestamp);

  if (mystuff->mode != MODE_SELFTEST_SHORT) printf("%s\n", inner.c_str());
  // The console line above also appears in the long self-test; only normal work reaches the files.
  if (mystuff->mode != MODE_NORMAL) return;
  std::string text_record = mystuff->time_stamp_in_results == 1 ? time_line() : std::string();
  text_record += prefix + inner + "\n";
  // The line feed is added here because json_result_record leaves it out. Passing both records in
  // one call is what makes text and JSON succeed or fail together.
  pending_record records[2] = {{mystuff->results_file, text_record, nullptr, 0},
                               {mystuff->results_json_file, line + "\n", nullptr, 0}};
  append_records(mystuff, records, 2);
}

// Goes to the console and the log only; a discarded factor gets no results record.
void print_discarded_factor(mystuff_t* mystuff, const char* factor_text, unsigned int exponent) {
  console_log_printf(mystuff, "ERROR: discarding incorrect factor %s reported by the GPU for M%u\n", factor_text,
                     exponent);
}
