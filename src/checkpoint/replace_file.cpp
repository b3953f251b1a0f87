// Write-to-temporary, flush to disk, rename: the file is either the old or the new one.
#include "checkpoint/replace_file.h"

#include <unistd.h>

#include <cstdio>

int replace_file_temp_name(const char* path, char* out, size_t size) {
  int n = snprintf(out, size, "%s.tmp", path);
  // snprintf() returns the length the full name would need, so a result of `size` or more means it
  // was cut off.
  return (n < 0 || static_cast<size_t>(n) >= size) ? 1 : 0;
}

int replace_file_contents(const char* path, const char* data, size_t length) {
  char temp[4096];
  if (replace_file_temp_name(path, temp, sizeof(temp)) != 0) return REPLACE_CANNOT_CREATE;
  FILE* file = fopen(temp, "w");
  if (file == nullptr) return REPLACE_CANNOT_CREATE;
  bool written = fwrite(data, 1, length, file) == length;
  // The call stands before `&& written` so that it runs even after an earlier failure; fclose() in
  // particular must happen either way.
  written = fflush(file) == 0 && written;
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  written = fsync(fileno(file)) == 0 && written;
  written = fclose(file) == 0 && written;
  if (!written) {
    remove(temp);
    return REPLACE_WRITE_FAILED;
  }
  if (rename(temp, path) != 0) {
    remove(temp);
    return REPLACE_RENAME_FAILED;
  }
  return REPLACE_OK;
}
