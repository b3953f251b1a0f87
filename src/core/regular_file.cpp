// Opening only regular files, without ever blocking on a FIFO: the platform seam's open.
#include "core/regular_file.h"

#include <errno.h>

#include <cstring>

#include "platform/platform.h"

// Turns the mode string into the platform's open mode by exact match, so "r" or "rb+" ends with
// EINVAL before the file is touched.
FILE* open_regular_file(const char* name, const char* mode) {
  file_open_mode how;
  if (strcmp(mode, "rb") == 0) {
    how = file_open_mode::read;
  } else if (strcmp(mode, "ab") == 0) {
    how = file_open_mode::append;
  } else if (strcmp(mode, "wb") == 0) {
    how = file_open_mode::truncate;
  } else {
    errno = EINVAL;
    return nullptr;
  }
  return platform_open_regular_file(name, how, nullptr);
}

int is_regular_file(const char* name) {
  file_status status;
  // A failed look gives 0, just as a file of another kind does; status is read only after the look
  // succeeded.
  return platform_look_at_file(name, link_handling::follow, &status) == file_result::ok && status.is_regular_file ? 1
                                                                                                                  : 0;
}
