// Opening only regular files, without ever blocking on a FIFO.
#include "core/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

FILE* open_regular_file(const char* name, const char* mode) {
  const bool append = strcmp(mode, "a") == 0;
  if (!append && strcmp(mode, "r") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
  int flags = (append ? (O_WRONLY | O_APPEND | O_CREAT) : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = open(name, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) close(fd);
  return file;
}

int is_regular_file(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && S_ISREG(info.st_mode) ? 1 : 0;
}
