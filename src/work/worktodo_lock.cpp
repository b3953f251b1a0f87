// The assignment file's lock file. One lock at a time per process; its path sits in a
// static buffer so that a signal handler can remove it without allocating.
#include "work/worktodo_lock.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/platform.h"

namespace {

constexpr size_t LOCK_PATH_SIZE = 4096;

char lock_path[LOCK_PATH_SIZE];
// 1 while this process holds the lock file named in lock_path.
std::atomic<int> lock_held{0};

static_assert(std::atomic<int>::is_always_lock_free, "the lock flag must be usable from a signal handler");

// Keeps stop requests away from this thread for a few instructions, so the stop handler
// never runs between creating the lock file and noting it (or the reverse).
struct stop_requests_deferred {
  signal_mask_saved saved;
  stop_requests_deferred() { platform_defer_stop_requests(&saved); }
  ~stop_requests_deferred() { platform_restore_signal_mask(&saved); }
};

// This host's name, empty when it cannot be had.
void host_name(char* out, size_t size) { platform_host_name(out, size); }

// Results of one attempt to create the lock file.
enum class create_attempt { created, held_by_another, interrupted, impossible };

// One attempt. The lock names its holder ("<pid> <host name>"), so a lock left by a killed
// zorfel can be told from a live one.
create_attempt try_create_lock_file() {
  char host[256];
  host_name(host, sizeof(host));
  char holder[320];
  int length = snprintf(holder, sizeof(holder), "%d %s\n", platform_current_pid(), host);
  stop_requests_deferred deferred;
  errno = 0;
  file_result created = platform_create_exclusive_file(lock_path, holder, length > 0 ? static_cast<size_t>(length) : 0);
  if (created == file_result::already_exists) return create_attempt::held_by_another;
  if (created != file_result::ok) return errno == EINTR ? create_attempt::interrupted : create_attempt::impossible;
  lock_held.store(1);
  return create_attempt::created;
}

// The lock file's content into `text` (at most size - 1 bytes, terminated); false when it
// cannot be read (gone meanwhile, no permission).
bool read_lock_content(char* text, size_t size) {
  text[0] = '\0';
  FILE* file = platform_open_regular_file(lock_path, file_open_mode::read, nullptr);
  if (file == nullptr) return false;
  size_t length = fread(text, 1, size - 1, file);
  const bool read = ferror(file) == 0;
  fclose(file);
  text[length] = '\0';
  return read;
}

// Whether the lock file `status` describes is stale: its holder, a process of this host, no
// longer exists, or it is older than WORKTODO_LOCK_STALE_SECONDS. Any other lock may have
// a live holder (an assignment tool writes no pid), so only its age can tell. The reason
// goes to `reason`.
bool lock_is_stale(const file_status& status, char* reason, size_t size) {
  char text[320];
  if (read_lock_content(text, sizeof(text))) {
    int pid = 0;
    char holder_host[256];
    char host[256];
    host_name(host, sizeof(host));
    if (sscanf(text, "%d %255s", &pid, holder_host) == 2 && pid > 0 && host[0] != '\0' &&
        strcmp(holder_host, host) == 0 && platform_process_state(pid) == process_state::gone) {
      snprintf(reason, size, "its holder, process %d of this host, no longer exists", pid);
      return true;
    }
  }
  const time_t modified = static_cast<time_t>(status.modified_ns / 1000000000);
  if (time(nullptr) - modified > WORKTODO_LOCK_STALE_SECONDS) {
    snprintf(reason, size, "older than %d minutes", WORKTODO_LOCK_STALE_SECONDS / 60);
    return true;
  }
  return false;
}

// One line about a wait that goes on: the lock, how long so far, and whom it names (the
// first line of its content, control characters shown as '?').
void report_waiting(long long waited_ms) {
  char text[96];
  bool readable = read_lock_content(text, sizeof(text));
  text[strcspn(text, "\r\n")] = '\0';
  for (char* c = text; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) *c = '?';
  }
  char holder[128];
  if (text[0] != '\0') {
    snprintf(holder, sizeof(holder), "it names \"%s\"", text);
  } else {
    snprintf(holder, sizeof(holder), "%s", readable ? "it names no holder" : "it cannot be read");
  }
  printf("waiting for the lock \"%s\" for %lld s now (%s)\n", lock_path, waited_ms / 1000, holder);
}

// Removes the lock file when it is stale, with a warning; true when it was removed (the
// caller then tries to create it at once).
bool remove_stale_lock() {
  file_status before;
  if (platform_look_at_file(lock_path, link_handling::do_not_follow, &before) != file_result::ok) return false;
  char reason[128];
  if (!lock_is_stale(before, reason, sizeof(reason))) return false;
  // Only the very file judged: a holder that replaced it meanwhile keeps its lock.
  file_status now;
  if (platform_look_at_file(lock_path, link_handling::do_not_follow, &now) != file_result::ok ||
      now.file_id != before.file_id || now.volume_id != before.volume_id || now.modified_ns != before.modified_ns)
    return false;
  printf("WARNING: removing stale lock \"%s\" (%s)\n", lock_path, reason);
  const file_result removed = platform_remove_file(lock_path);
  return removed == file_result::ok || removed == file_result::not_found;
}

}  // namespace

worktodo_lock_result worktodo_lock_acquire(const char* file_name, int timeout_ms, const std::atomic<int>* stop_requests,
                                           int report_interval_ms) {
  size_t name_length = strlen(file_name);
  if (lock_held.load() != 0 || name_length + sizeof(WORKTODO_LOCK_SUFFIX) > LOCK_PATH_SIZE) {
    return worktodo_lock_result::unavailable;
  }
  memcpy(lock_path, file_name, name_length);
  memcpy(lock_path + name_length, WORKTODO_LOCK_SUFFIX, sizeof(WORKTODO_LOCK_SUFFIX));

  using clock = std::chrono::steady_clock;
  const bool time_limit = timeout_ms >= 0;
  const auto start = clock::now();
  const auto deadline = start + std::chrono::milliseconds(time_limit ? timeout_ms : 0);
  const auto report_interval = std::chrono::milliseconds(std::max(report_interval_ms, 1));
  auto next_report = start + report_interval;
  int back_off_ms = LOCK_FIRST_BACK_OFF_MS;
  for (;;) {
    const create_attempt attempt = try_create_lock_file();
    if (attempt == create_attempt::created) return worktodo_lock_result::held;
    if (attempt == create_attempt::impossible) return worktodo_lock_result::unavailable;
    if (attempt == create_attempt::held_by_another && remove_stale_lock()) continue;
    auto now = clock::now();
    if (time_limit && now >= deadline) return worktodo_lock_result::timed_out;
    if (stop_requests != nullptr && stop_requests->load() != 0) return worktodo_lock_result::stopped;
    if (now >= next_report) {
      report_waiting(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
      while (next_report <= now) next_report += report_interval;
    }
    clock::duration pause = std::chrono::milliseconds(back_off_ms);
    if (time_limit) pause = std::min<clock::duration>(pause, deadline - now);
    std::this_thread::sleep_for(pause);
    back_off_ms = std::min(2 * back_off_ms, LOCK_LONGEST_BACK_OFF_MS);
  }
}

void worktodo_lock_release() {
  stop_requests_deferred deferred;
  if (lock_held.exchange(0) == 1) (void)platform_remove_file(lock_path);
}

void worktodo_lock_release_in_signal_handler() {
  if (lock_held.exchange(0) == 1) (void)platform_remove_file(lock_path);
}
