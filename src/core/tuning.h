// Tuning constants of the pipelines and the driver, each with the reason for its value.
// The settings' defaults and limits are in the settings table (config/settings.cpp).
#pragma once

#include <cstdint>

// --- CPU-sieve pipeline -------------------------------------------------------------

// Sieve-depth adjustment after each class: a host that waited for the GPU more than
// SIEVE_WAIT_HIGH_PERCENT of the class can afford a deeper sieve (fewer candidates for
// the GPU), one that waited less than SIEVE_WAIT_LOW_PERCENT is the bottleneck and
// sieves less deep. The steps of 9/8 and 7/8 are small enough not to oscillate.
constexpr float SIEVE_WAIT_HIGH_PERCENT = 6.0f;
constexpr float SIEVE_WAIT_LOW_PERCENT = 2.0f;
constexpr int SIEVE_DEEPER_NUM = 9, SIEVE_DEEPER_DEN = 8;
constexpr int SIEVE_SHALLOWER_NUM = 7, SIEVE_SHALLOWER_DEN = 8;

// Sleep back-off of a host whose tables are all waiting (AllowSleep 1): the first sleep
// is about one short kernel's time, each further one half as long again, capped at half
// a second so that a finished stream is never left idle for long.
constexpr int POLL_SLEEP_FIRST_US = 1000;
constexpr int POLL_SLEEP_GROWTH_NUM = 3, POLL_SLEEP_GROWTH_DEN = 2;
constexpr int POLL_SLEEP_MAX_US = 500000;

// --- GPU-sieve pipeline -------------------------------------------------------------

// Dynamic share of a GPU-sieve test launch in bytes per 100 bits of a block: the room
// of the block's survivor list (two bytes per entry). The fewer sieving primes, the more
// candidates survive, so the share steps up as the sieving primes fill fewer rows of the
// GPU sieve's prime table. Every step leaves room for the survivors of a typical block
// in one round.
struct gs_share_step {
  int max_rows;  // applies while the (adjusted) sieving primes fill at most this many rows
  int bytes_per_100_bits;
};
constexpr gs_share_step GS_SHARE_STEPS[] = {{1, 200}, {7, 152}, {85, 120}, {265, 96}};
constexpr int GS_SHARE_BYTES_PER_100_BITS_MIN = 88;  // beyond the last step
// Shared memory a GPU-sieve launch needs beyond its dynamic share: the kernels' static
// share and the runtime's own reserve per block fit in it.
constexpr int GS_SHARED_OVERHEAD_BYTES = 1024;

// --- Assignment file lock ----------------------------------------------------------

// A lock file older than this is stale, whoever wrote it. An assignment tool's lock is
// empty, so only its age tells a left-over lock from a live one, and a tool may hold its
// lock across slow server calls (minutes, with retries): an hour is far beyond any such
// edit. A lock that names a process of this host that no longer exists is stale at once.
constexpr int WORKTODO_LOCK_STALE_SECONDS = 3600;
// A wait for the lock reports itself on the console this often (a line that names the
// lock and its holder), so a lock held for long is seen and can be looked into.
constexpr int WORKTODO_LOCK_REPORT_INTERVAL_MS = 60000;
// How long a merge of worktodo.add waits for the lock: briefly, as it runs between
// classes; a merge that cannot lock tries again at its next check.
constexpr int ADD_FILE_LOCK_TIMEOUT_MS = 250;
// Back-off between tries for the lock: short at first (a tool's edit is quick), then
// growing to a tenth of a second so that a long wait costs nothing; a stop request is
// seen at every step, so it ends a wait within that tenth.
constexpr int LOCK_FIRST_BACK_OFF_MS = 2;
constexpr int LOCK_LONGEST_BACK_OFF_MS = 100;

// --- Driver -------------------------------------------------------------------------

// Self-test windows of k around the known factor (k_hint): one table of the CPU sieve
// covers the narrow window; the wide one of the second variant spans about a hundred.
constexpr uint64_t SELFTEST_WINDOW_STEP = 500000000ull;
constexpr uint64_t SELFTEST_WINDOW_STEP_WIDE = 50000000000ull;

// Most incorrect factors a run tolerates: a device that reports this many is not
// trusted with more work.
constexpr int INCORRECT_FACTORS_MAX = 3;
