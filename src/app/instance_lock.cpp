// The pid-file lock. The lock is a POSIX record lock, so it belongs to the process and
// ends with it; the file's descriptor stays open until then (closing any descriptor of
// the file would drop the lock, so the file is opened only here).
#include "app/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int instance_fd = -1;

// The pid written in the file, 0 when there is none.
int pid_in_file(int fd) {
  char text[32] = {0};
  ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  if (n <= 0) return 0;
  long pid = strtol(text, nullptr, 10);
  return pid > 0 && pid < 0x7FFFFFFF ? static_cast<int>(pid) : 0;
}

void write_own_pid(int fd) {
  char text[32];
  int length = snprintf(text, sizeof(text), "%d\n", static_cast<int>(getpid()));
  if (ftruncate(fd, 0) == 0 && pwrite(fd, text, length, 0) == length) return;
  // The lock is what counts; the pid text only tells a second start whom it met.
}

struct flock whole_file_write_lock() {
  struct flock lock;
  memset(&lock, 0, sizeof(lock));
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  return lock;
}

}  // namespace

int claim_instance(const char* pid_file_name, int* other_pid) {
  *other_pid = 0;
  if (instance_fd >= 0) return INSTANCE_CLAIMED;
  // A holder may end between the failed lock and the query; then the claim is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(pid_file_name, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return INSTANCE_UNCHECKED;
    struct flock lock = whole_file_write_lock();
    if (fcntl(fd, F_SETLK, &lock) == 0) {
      write_own_pid(fd);
      instance_fd = fd;
      return INSTANCE_CLAIMED;
    }
    if (errno != EACCES && errno != EAGAIN) {
      close(fd);
      return INSTANCE_UNCHECKED;
    }
    struct flock holder = whole_file_write_lock();
    if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type == F_UNLCK) {
      close(fd);
      continue;
    }
    // The kernel names the live holder; the file's text is the fallback (another pid
    // namespace, a network file system).
    *other_pid = holder.l_type != F_UNLCK && holder.l_pid > 0 ? holder.l_pid : pid_in_file(fd);
    close(fd);
    return INSTANCE_TAKEN;
  }
  return INSTANCE_UNCHECKED;
}

void print_another_instance_running(int other_pid) {
  printf("ERROR: another zorfel is running in this folder (pid %d)\n", other_pid);
}
