// Merging "worktodo.add" into the assignment file while the program runs.
#pragma once

#include <atomic>

#include "core/timer.h"
#include "work/worktodo_lock.h"

// Results of process_add_file().
enum class add_file_result {
  ok,             // nothing to do, noted for the next check, or merged
  cannot_open,    // the assignment file could not be read or replaced
  cannot_delete,  // the add file could not be deleted after the merge
  read_failed,    // reading the add file failed
  write_failed,   // writing to (or flushing) the assignment file failed
};

// The run loop's watch of the add file: the delay in effect and what the checks saw.
struct add_file_watch {
  int delay_seconds = 0;  // WorkFileAddDelay in effect; 0: no checks (-tf, or a check that failed)
  int state = 0;          // process_add_file()'s count of consecutive checks that found the file
  usec_timer timer = {};  // time since the last check; started before the run's first stage
};

// One check for `add_file_name` (a regular file; anything else counts as missing). *state
// counts the consecutive checks that found it (0 before the first); at the second
// such check, under the assignment file's lock (worktodo_lock.h), the add file is read and
// `worktodo_file_name` is replaced durably (core/replace_file.h) by its old content, a line
// end when its last line had none, and the add file's bytes; then the add file is deleted.
// When the assignment file already ends with exactly the add file's lines (a merge cut off
// after its rename), the add file is only deleted. A failure leaves the assignment file as
// it was and keeps the add file. When the lock cannot be had within
// `lock_timeout_ms`, nothing changes, the state stays at 1 and the next check tries again
// (result add_file_result::ok). A non-zero result has printed its WARNING and the "Disabled" line;
// the caller then stops checking. Progress lines at verbosity >= 2. Output to standard
// output only.
// `stop_requests` (optional) ends a wait for the lock early, as a lock that stays taken does.
[[nodiscard]] add_file_result process_add_file(const char* worktodo_file_name, const char* add_file_name, int* state,
                                               int verbosity, int lock_timeout_ms = ADD_FILE_LOCK_TIMEOUT_MS,
                                               const std::atomic<int>* stop_requests = nullptr);

// How long the add file must stay unchanged in size and modification time before a merge
// of a queue that ran dry takes it: a writer still busy with it shows up as a change.
constexpr int ADD_FILE_SETTLE_MS = 2000;

// For a queue that ran dry: when `add_file_name` exists, waits until it has stayed
// unchanged for ADD_FILE_SETTLE_MS (or a stop was requested: *stop_requests not 0), then
// merges it at once as a second check would (process_add_file()). True when its content
// was merged (the caller looks for work again); false when there was none, a stop came or
// the merge could not be done (its WARNING is printed then).
bool merge_settled_add_file(const char* worktodo_file_name, const char* add_file_name, int verbosity,
                            const std::atomic<int>* stop_requests);
