// The lock file that the assignment tools and zorfel take around every edit of the
// assignment file: "<file name>.lck", created with O_CREAT|O_EXCL and removed after the edit.
// A lock left behind by a killed holder is recognised and taken over.
#pragma once

#include <atomic>

#include "core/tuning.h"

// Appended to the assignment file's name to give the lock file's name.
constexpr char WORKTODO_LOCK_SUFFIX[] = ".lck";

// Results of worktodo_lock_acquire().
enum class worktodo_lock_result {
  held,       // this process now holds the lock
  timed_out,  // another holder kept it for the whole timeout
  // The lock file cannot be created for a reason other than another holder (folder not
  // writable, name too long, ...); nobody can hold it that way, so the edit may go on
  // without it (and fails on its own when it cannot write there either).
  unavailable,
  stopped,  // a stop was requested while another holder kept it
};

// A timeout that means: wait as long as the holder may be alive, until the lock is free
// or stale (any negative timeout does).
constexpr int WORKTODO_LOCK_NO_TIME_LIMIT = -1;

// Takes the lock of `file_name`, retrying with a short back-off (at most
// LOCK_LONGEST_BACK_OFF_MS) for up to `timeout_ms` milliseconds (0: one attempt; negative,
// WORKTODO_LOCK_NO_TIME_LIMIT: no limit). The lock file created holds "<pid> <host name>".
// A lock whose holder is a process of this host that no longer exists is stale at once;
// any other (an assignment tool's empty one, another host's, one naming a live process of
// this host) only when it is older than WORKTODO_LOCK_STALE_SECONDS, so a tool that holds
// its lock across slow server calls is waited for. A stale lock is removed with
// "WARNING: removing stale lock ..." and taken at once.
// While it waits, every `report_interval_ms` one line on standard output names the lock,
// how long it has waited and the holder's content. `stop_requests` (may be null) is read
// at every back-off step; non-zero ends the wait with worktodo_lock_result::stopped (a free lock
// is still taken by the first attempt). Precondition: this process holds no lock of this
// kind.
[[nodiscard]] worktodo_lock_result worktodo_lock_acquire(const char* file_name, int timeout_ms,
                                                         const std::atomic<int>* stop_requests = nullptr,
                                                         int report_interval_ms = WORKTODO_LOCK_REPORT_INTERVAL_MS);

// Removes the lock file when this process holds it; does nothing otherwise.
void worktodo_lock_release();

// Async-signal-safe: removes the lock file when this process holds it at this moment
// (only an atomic exchange and the seam's removal, one unlink() on POSIX). For a signal
// handler that ends the process.
void worktodo_lock_release_in_signal_handler();
