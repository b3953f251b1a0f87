// Rewriting the assignment file after a stage: a finished assignment is removed, a
// partly done one gets its lower bit level raised. Messages name it
// clear_assignment() / modify_assignment().
#pragma once

#include "work/worktodo_lock.h"

// Results of modify_assignment_file(); the values are the codes print_rewrite_error()
// shows for an unknown one.
enum class rewrite_result {
  ok = 0,
  cannot_open = 3,         // the assignment file could not be opened for reading
  cannot_create_temp = 4,  // the temporary file could not be created or written
  not_found = 5,           // no line with the three values; the file is unchanged
  cannot_rename = 6,       // the temporary file could not replace the assignment file
  cannot_lock = 7,         // another holder kept the lock file; the file is unchanged
  stopped = 8,             // a stop request ended the wait for the lock; the file is unchanged
};

// The temporary file, created in the folder of the assignment file.
constexpr char REWRITE_TEMP_NAME[] = "__worktodo__.tmp";

// Changes the first valid line of `file_name` that holds exponent, bit_min and bit_max:
// when bit_min < new_bit_min < bit_max its lower bit level becomes new_bit_min (the
// trailing text is shortened when the line would grow past the reader's limit), otherwise
// the line is removed together with the comment and blank lines directly above it (back
// to the previous assignment or the first blank line); lines that carry data are always
// kept byte for byte, and so is a byte-order mark at the start. The new content replaces
// the file durably (core/replace_file.h, temporary file REWRITE_TEMP_NAME in the folder of
// the file, or of its target when it is a symbolic link), so the file always holds either
// its old or its new content and no temporary file stays behind. The whole edit, reading
// included, runs under the lock file "<file_name>.lck" (worktodo_lock.h). By default it waits
// for the lock as long as its holder may be alive (until the lock is free or stale), with a
// line every `lock_report_interval_ms` while it waits; `lock_timeout_ms` >= 0 limits the
// wait (rewrite_result::cannot_lock after it). A non-zero `*stop_requests` (may be null) ends the
// wait with rewrite_result::stopped. Prints only the lock's lines (waiting, stale lock removed);
// returns what happened.
[[nodiscard]] rewrite_result modify_assignment_file(const char* file_name, unsigned int exponent, int bit_min,
                                                    int bit_max, int new_bit_min,
                                                    int lock_timeout_ms = WORKTODO_LOCK_NO_TIME_LIMIT,
                                                    const std::atomic<int>* stop_requests = nullptr,
                                                    int lock_report_interval_ms = WORKTODO_LOCK_REPORT_INTERVAL_MS);

// Prints the ERROR line for a non-zero result of modify_assignment_file() through the
// console-and-log printer; nothing for rewrite_result::ok and rewrite_result::stopped (the caller
// knows about the stop and reports it).
void print_rewrite_error(const char* file_name, rewrite_result code);
