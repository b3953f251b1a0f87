// The program's one door to the operating system: files, lock files, processes, the
// instance lock, stop requests, time and what the host runtime needs (fiber stacks,
// aligned memory, CPUs, memory). platform_posix.cpp and platform_win32.cpp implement it;
// CMake builds the one for the target system. This header includes no OS header, so
// code above it stays free of them.
//
// Names of files are narrow strings as the C library's fopen() takes them (on Windows
// in the process's ANSI code page, which is UTF-8 under a UTF-8 manifest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// ---- Files ----------------------------------------------------------------------------

// Results of the file calls below.
enum class file_result {
  ok,
  not_found,         // the file (or its folder) is not there
  already_exists,    // a call that must not replace found a file in the way
  not_regular_file,  // a folder, FIFO, device or socket where a file of ours was wanted
  busy,              // another program still held the file after the retries (Windows)
  failed,            // any other failure; errno tells more on POSIX
};

// How platform_open_regular_file() opens a file. Every mode is binary: bytes are read
// and written unchanged (no CRLF translation, 0x1A is an ordinary byte).
enum class file_open_mode {
  read,      // "rb"
  append,    // "ab", created when missing
  truncate,  // "wb": created when missing, emptied when present
};

// Opens `name` when it is a regular file (links followed), as a stdio stream in binary
// mode whose descriptor a started program does not inherit. A FIFO never blocks the
// open; it, a folder or a device is refused. nullptr when it cannot be opened, with the
// reason in `*result` when `result` is not null (ok on success).
FILE* platform_open_regular_file(const char* name, file_open_mode mode, file_result* result);

// What platform_look_at_file() found out about a file.
struct file_status {
  bool is_regular_file;
  bool is_symbolic_link;  // only when looked at without following links
  uint64_t size_bytes;
  int64_t modified_ns;  // last write, nanoseconds since 1970-01-01 UTC
  // Together they name the file itself, not its name: a file put in its place by a
  // rename has another identity.
  uint64_t volume_id;
  uint64_t file_id;
};

// Whether platform_look_at_file() follows a symbolic link to its target.
enum class link_handling { follow, do_not_follow };

// Size, time, kind and identity of `name`. ok or not_found or failed.
[[nodiscard]] file_result platform_look_at_file(const char* name, link_handling links, file_status* out);

// The size of the open `file` in bytes (after flushing its stream); 0 for a device, a
// terminal or a pipe. ok or failed.
[[nodiscard]] file_result platform_file_size(FILE* file, uint64_t* size_bytes);

// Cuts the open `file` to `size_bytes` (flushing its stream first). ok or failed.
[[nodiscard]] file_result platform_truncate_file(FILE* file, uint64_t size_bytes);

// Results of platform_flush_to_disk().
enum class flush_result {
  flushed,
  not_a_disk_file,  // a terminal, a pipe or a device such as /dev/full: nothing to flush to
  failed,
};

// Flushes the stream of `file` and then the system's cache of it to the disk.
[[nodiscard]] flush_result platform_flush_to_disk(FILE* file);

// Flushes the folder holding `path` to disk after a rename, creation or removal in it, so
// the change survives a power cut (POSIX). Failure only weakens durability: no result.
// Windows: nothing to do (NTFS journals the folder; renames go through write-through).
void platform_flush_folder_of(const char* path);

// Renames `source` over `target`, replacing it when present, and flushes the change to
// disk. Atomic: a reader sees the old or the new file. On Windows an editor, a virus
// scanner or a backup tool holding the target open makes the first tries fail; the call
// retries for a short while (busy when that did not help). ok, not_found, busy or failed.
[[nodiscard]] file_result platform_replace_file(const char* source, const char* target);

// Renames `source` to `target` only when `target` does not exist (never replaces,
// also not a file that appears meanwhile). ok, already_exists, not_found or failed.
[[nodiscard]] file_result platform_move_file_without_replacing(const char* source, const char* target);

// Removes `name`; retries for a short while when another program holds it (Windows).
// ok, not_found, busy or failed. On POSIX it is one unlink() and may be called from a
// signal handler.
[[nodiscard]] file_result platform_remove_file(const char* name);

// The file a whole-file replacement of `path` must replace when `path` is a symbolic
// link (else the link would become a plain file): its target's full name into `out`
// (`size` bytes). False when `path` is no link or the target cannot be named.
bool platform_symbolic_link_target(const char* path, char* out, size_t size);

// Gives the open `file` the permission bits of `model_name` when that is a regular file
// (so a rewrite keeps a file's mode). Windows: files take the folder's permissions,
// nothing to do.
void platform_copy_permissions(const char* model_name, FILE* file);

// ---- Lock files -----------------------------------------------------------------------

// Creates `name` only when it does not exist (atomically, also against other hosts on
// a network file system that supports it), writes `content` (`length` bytes) and closes
// it. ok, already_exists, not_found (no such folder) or failed. A failed write of the
// content still leaves the file created (ok): an unnamed lock still locks.
[[nodiscard]] file_result platform_create_exclusive_file(const char* name, const char* content, size_t length);

// ---- Processes and the host -----------------------------------------------------------

// This process's id.
int platform_current_pid();

// What platform_process_state() found out about a process of this host.
enum class process_state {
  running,  // it exists (on POSIX this includes a zombie not yet reaped)
  gone,     // no process has this id
  unknown,  // it cannot be told (no permission to ask, on some systems)
};

// Whether the process `pid` of this host still runs.
process_state platform_process_state(int pid);

// This host's name into `out` (`size` bytes, always terminated); false, with an empty
// text, when it cannot be had. Needs no network start-up on Windows.
bool platform_host_name(char* out, size_t size);

// ---- The instance lock ----------------------------------------------------------------

// Results of platform_claim_instance_lock().
enum class instance_lock_result {
  claimed,    // this process owns the lock and the file holds its pid
  taken,      // another running process owns it; *holder_pid is its pid (0 if unknown)
  unchecked,  // the file cannot be opened or locked here (read-only folder, a file system
              // without locks): nothing was claimed
};

// Takes a lock on the file `name` (created when missing) that the system releases when
// the process ends, however it ends, and writes this process's pid as text into it. Never
// waits. A file left by an ended process, whatever pid it holds, is no obstacle. Claiming
// again in the owning process returns claimed. POSIX: a record lock on the whole file;
// Windows: LockFileEx on one byte past the pid text, so that others can still read it.
// `holder_pid` is set in every case (0 unless taken). POSIX: closing any descriptor of
// the file in this process drops the lock, so nothing else in the process may open it.
[[nodiscard]] instance_lock_result platform_claim_instance_lock(const char* name, int* holder_pid);

// ---- Stop requests --------------------------------------------------------------------

// Why the program is asked to stop.
enum class stop_cause {
  interrupt,      // SIGINT; Ctrl-C in a Windows console
  terminate,      // SIGTERM
  hang_up,        // SIGHUP: the terminal closed
  console_break,  // Ctrl-Break (Windows)
  console_close,  // the console window is closed (Windows)
  log_off,        // the user logs off (Windows, a service's console)
  shut_down,      // the system shuts down (Windows)
};

// The name the stop messages show for `cause`: "SIGINT", "SIGTERM", "SIGHUP",
// "CTRL_BREAK", "CTRL_CLOSE", "LOGOFF", "SHUTDOWN". Ctrl-C shows as "SIGINT" everywhere.
const char* platform_stop_cause_name(stop_cause cause);

// The program's handler of a stop request. POSIX: it runs in a signal handler (only
// async-signal-safe calls). Windows: it runs on a thread of its own that the system
// starts, while the program goes on; after a console close, log-off or shut-down the
// system ends the process a few seconds after that thread returns, so the thread waits
// there for the orderly stop (the end of main()) instead of returning.
typedef void (*stop_handler)(stop_cause cause);

// Installs `handler` for every stop request: SIGINT, SIGTERM and SIGHUP (SIGHUP only
// when it was not ignored at start, as under nohup) on POSIX; Ctrl-C, Ctrl-Break,
// closing the console, log-off and shut-down on Windows.
void platform_install_stop_handlers(stop_handler handler);

// Writes `text` to standard output from within a stop handler (no stdio, no locks).
void platform_write_in_stop_handler(const char* text);

// A signal mask saved by the two calls below, for platform_restore_signal_mask() on the
// same thread.
struct signal_mask_saved {
  alignas(16) unsigned char mask[160];
  bool deferred;  // a stop deferral is counted (Windows)
};

// Keeps stop requests away for a few instructions (the creation of a lock file and the
// note that it is held): the stop handler does not run until
// platform_restore_signal_mask(), and a request that comes meanwhile is handled then.
// POSIX: the stop signals are blocked in this thread; Windows: the handler thread waits.
void platform_defer_stop_requests(signal_mask_saved* saved);

// Blocks every asynchronous signal (all but those of faults and abort) in this thread,
// so that a thread started now inherits the blocked mask and stop requests reach only
// the program's own threads. Windows has no such signals: nothing to do.
void platform_block_asynchronous_signals(signal_mask_saved* saved);

// Undoes one of the two calls above.
void platform_restore_signal_mask(signal_mask_saved* saved);

// ---- Time ------------------------------------------------------------------------------

// The broken-down UTC time of `seconds` (since 1970-01-01 UTC) into `out`; false when it
// cannot be represented. Thread-safe.
bool platform_utc_time(std::time_t seconds, std::tm* out);

// The broken-down local time of `seconds` into `out`; false when it cannot be
// represented. Thread-safe.
bool platform_local_time(std::time_t seconds, std::tm* out);

// A clock that only moves forward, in nanoseconds since an arbitrary start.
uint64_t platform_monotonic_ns();

// ---- The host runtime ------------------------------------------------------------------

// Size of a memory page in bytes.
size_t platform_page_size();

// One fiber stack: `usable_bytes` of read-write memory below `top`, and one page with no
// access below them, so that an overflow faults instead of corrupting a neighbour.
struct fiber_stack {
  void* base;  // start of the whole mapping (the guard page)
  void* top;   // the stack grows down from here
  size_t usable_bytes;
  size_t mapped_bytes;
};

// Maps a fiber stack of at least `usable_bytes` (rounded up to whole pages); its memory
// is committed lazily where the system allows. False when it cannot be mapped.
[[nodiscard]] bool platform_fiber_stack_create(size_t usable_bytes, fiber_stack* out);

// Unmaps a stack from platform_fiber_stack_create(); nothing for a zeroed record.
void platform_fiber_stack_release(fiber_stack* stack);

// `bytes` of memory aligned to `alignment` (a power of two, at least sizeof(void*));
// nullptr when there is none. Free it with platform_aligned_free() only (on Windows
// free() must not take it).
void* platform_aligned_alloc(size_t alignment, size_t bytes);
void platform_aligned_free(void* memory);

// The CPUs this process may run its threads on (its affinity, every processor group
// on Windows); at least 1.
unsigned platform_usable_cpu_count();

// Lets the calling thread, the `worker_index`-th of a pool, run on the processor group
// that index falls in, so that a pool of more than 64 threads spreads over every group
// of a Windows machine (each group holds at most 64 CPUs, and a thread starts in its
// process's group). Nothing to do on POSIX.
void platform_place_worker_thread(unsigned worker_index);

// The machine's physical memory in bytes; 0 when it cannot be had.
uint64_t platform_physical_memory_bytes();
