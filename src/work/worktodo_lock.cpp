// The assignment file's lock file. One lock at a time per process; its path sits in a
// static buffer so that a signal handler can remove it without allocating.
#include "work/worktodo_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

constexpr size_t LOCK_PATH_SIZE = 4096;

char lock_path[LOCK_PATH_SIZE];
// 1 while this process holds the lock file named in lock_path.
std::atomic<int> lock_held{0};

static_assert(std::atomic<int>::is_always_lock_free, "the lock flag must be usable from a signal handler");

// Keeps the stop signals (SIGINT, SIGTERM, SIGHUP) away from this thread for a few
// instructions, so the stop handler never runs between creating the lock file and noting
// it (or the reverse).
struct stop_signals_blocked {
  sigset_t previous;
  stop_signals_blocked() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  }
  ~stop_signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

// This host's name, empty when it cannot be had.
void host_name(char* out, size_t size) {
  if (gethostname(out, size) != 0) out[0] = '\0';
  out[size - 1] = '\0';
}

// One attempt: 0 created, EEXIST held by another, another errno when it cannot be created.
// The lock names its holder ("<pid> <host name>"), so a lock left by a killed zorfel can be
// told from a live one.
int try_create_lock_file() {
  stop_signals_blocked blocked;
  int fd = open(lock_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == 0 ? EIO : errno;
  lock_held.store(1);
  char host[256];
  host_name(host, sizeof(host));
  char holder[320];
  int length = snprintf(holder, sizeof(holder), "%d %s\n", static_cast<int>(getpid()), host);
  if (length > 0 && write(fd, holder, static_cast<size_t>(length)) < 0) {
    // an unnamed lock still locks; it can only be judged stale by its age
  }
  close(fd);
  return 0;
}

// The lock file's content into `text` (at most size - 1 bytes, terminated); false when it
// cannot be read (gone meanwhile, no permission).
bool read_lock_content(char* text, size_t size) {
  text[0] = '\0';
  int fd = open(lock_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t length = read(fd, text, size - 1);
  close(fd);
  text[length > 0 ? length : 0] = '\0';
  return length >= 0;
}

// Whether the lock file `info` describes is stale: its holder, a process of this host, no
// longer exists, or it is older than WORKTODO_LOCK_STALE_SECONDS. Any other lock may have
// a live holder (an assignment tool writes no pid), so only its age can tell. The reason
// goes to `reason`.
bool lock_is_stale(const struct stat& info, char* reason, size_t size) {
  char text[320];
  if (read_lock_content(text, sizeof(text))) {
    int pid = 0;
    char holder_host[256];
    char host[256];
    host_name(host, sizeof(host));
    if (sscanf(text, "%d %255s", &pid, holder_host) == 2 && pid > 0 && host[0] != '\0' &&
        strcmp(holder_host, host) == 0 && kill(pid, 0) != 0 && errno == ESRCH) {
      snprintf(reason, size, "its holder, process %d of this host, no longer exists", pid);
      return true;
    }
  }
  if (time(nullptr) - info.st_mtime > WORKTODO_LOCK_STALE_SECONDS) {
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
  struct stat before;
  if (lstat(lock_path, &before) != 0) return false;
  char reason[128];
  if (!lock_is_stale(before, reason, sizeof(reason))) return false;
  // Only the very file judged: a holder that replaced it meanwhile keeps its lock.
  struct stat now;
  if (lstat(lock_path, &now) != 0 || now.st_ino != before.st_ino || now.st_dev != before.st_dev ||
      now.st_mtime != before.st_mtime)
    return false;
  printf("WARNING: removing stale lock \"%s\" (%s)\n", lock_path, reason);
  return unlink(lock_path) == 0 || errno == ENOENT;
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
    int error = try_create_lock_file();
    if (error == 0) return worktodo_lock_result::held;
    if (error != EEXIST && error != EINTR) return worktodo_lock_result::unavailable;
    if (error == EEXIST && remove_stale_lock()) continue;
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
  stop_signals_blocked blocked;
  if (lock_held.exchange(0) == 1) unlink(lock_path);
}

void worktodo_lock_release_in_signal_handler() {
  if (lock_held.exchange(0) == 1) unlink(lock_path);
}
