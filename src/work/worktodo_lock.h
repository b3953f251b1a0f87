// The lock file that the assignment tools and zorfel take around every edit of the
// assignment file: "<file name>.lck", created with O_CREAT|O_EXCL and removed after the edit.
// A lock left behind by a killed holder is recognised and taken over.
#pragma once

#include "core/tuning.h"

// Appended to the assignment file's name to give the lock file's name.
constexpr char WORKTODO_LOCK_SUFFIX[] = ".lck";

// Results of worktodo_lock_acquire().
constexpr int WORKTODO_LOCK_HELD = 0;       // this process now holds the lock
constexpr int WORKTODO_LOCK_TIMED_OUT = 1;  // another holder kept it for the whole timeout
// The lock file cannot be created for a reason other than another holder (folder not
// writable, name too long, ...); nobody can hold it that way, so the edit may go on
// without it (and fails on its own when it cannot write there either).
constexpr int WORKTODO_LOCK_UNAVAILABLE = 2;

// Takes the lock of `file_name`, retrying with a short back-off for up to `timeout_ms`
// milliseconds (0: one attempt). The lock file created holds "<pid> <host name>".
// A lock whose holder is a process of this host that no longer exists is stale at once;
// any other (an assignment tool's empty one, another host's, one naming a live process of
// this host) only when it is older than WORKTODO_LOCK_STALE_SECONDS, so a tool that holds
// its lock across slow server calls is waited for. A stale lock is removed with
// "WARNING: removing stale lock ..." and taken at once. Precondition: this process holds
// no lock of this kind.
int worktodo_lock_acquire(const char* file_name, int timeout_ms);

// Removes the lock file when this process holds it; does nothing otherwise.
void worktodo_lock_release();

// Async-signal-safe: removes the lock file when this process holds it at this moment
// (only an atomic exchange and unlink()). For a signal handler that ends the process.
void worktodo_lock_release_in_signal_handler();
