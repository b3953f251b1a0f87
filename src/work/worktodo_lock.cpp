// The assignment file's lock file. One lock at a time per process; its path sits in a
// static buffer so that a signal handler can remove it without allocating.
#include "work/worktodo_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr size_t LOCK_PATH_SIZE = 4096;
constexpr int FIRST_BACK_OFF_MS = 2;
constexpr int LONGEST_BACK_OFF_MS = 100;

char lock_path[LOCK_PATH_SIZE];
// 1 while this process holds the lock file named in lock_path.
std::atomic<int> lock_held{0};

static_assert(std::atomic<int>::is_always_lock_free, "the lock flag must be usable from a signal handler");

// Keeps SIGINT and SIGTERM away from this thread for a few instructions, so the stop
// handler never runs between creating the lock file and noting it (or the reverse).
struct stop_signals_blocked {
  sigset_t previous;
  stop_signals_blocked() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  }
  ~stop_signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

// One attempt: 0 created, EEXIST held by another, another errno when it cannot be created.
int try_create_lock_file() {
  stop_signals_blocked blocked;
  int fd = open(lock_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == 0 ? EIO : errno;
  lock_held.store(1);
  close(fd);
  return 0;
}

}  // namespace

int worktodo_lock_acquire(const char* file_name, int timeout_ms) {
  size_t name_length = strlen(file_name);
  if (lock_held.load() != 0 || name_length + sizeof(WORKTODO_LOCK_SUFFIX) > LOCK_PATH_SIZE) {
    return WORKTODO_LOCK_UNAVAILABLE;
  }
  memcpy(lock_path, file_name, name_length);
  memcpy(lock_path + name_length, WORKTODO_LOCK_SUFFIX, sizeof(WORKTODO_LOCK_SUFFIX));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  int back_off_ms = FIRST_BACK_OFF_MS;
  for (;;) {
    int error = try_create_lock_file();
    if (error == 0) return WORKTODO_LOCK_HELD;
    if (error != EEXIST && error != EINTR) return WORKTODO_LOCK_UNAVAILABLE;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WORKTODO_LOCK_TIMED_OUT;
    auto pause = std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(back_off_ms), deadline - now);
    std::this_thread::sleep_for(pause);
    back_off_ms = std::min(2 * back_off_ms, LONGEST_BACK_OFF_MS);
  }
}

void worktodo_lock_release() {
  stop_signals_blocked blocked;
  if (lock_held.exchange(0) == 1) unlink(lock_path);
}

void worktodo_lock_release_in_signal_handler() {
  if (lock_held.exchange(0) == 1) unlink(lock_path);
}
