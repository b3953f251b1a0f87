// Write-to-temporary, flush to disk, rename, flush the folder: the file is either the old
// or the new one, and no temporary file stays behind.
#include "core/replace_file.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// Length of the folder part of `path` including its last '/', 0 for a plain name.
size_t folder_length(const char* path) {
  // For "dir/a.txt" the slash is at offset 3, so the length is 4; "/a.txt" gives 1.
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// The file a rewrite must replace: the target of a symbolic link (else the link would be
// replaced by a plain file), otherwise `path` itself.
bool resolve_target(const char* path, char* out) {
  if (platform_symbolic_link_target(path, out, REPLACE_PATH_SIZE)) return true;
  if (strlen(path) >= REPLACE_PATH_SIZE) return false;
  strcpy(out, path);
  return true;
}

}  // namespace

int replace_file_temp_name(const char* path, char* out, size_t size) {
  // snprintf() returns the length the full name needs, so n >= size means the name was cut off.
  int n = snprintf(out, size, "%s.tmp", path);
  return (n < 0 || static_cast<size_t>(n) >= size) ? 1 : 0;
}

int replace_file_begin(replace_file_t* replace, const char* path, const char* temp_base_name) {
  replace->file = nullptr;
  replace->write_failed = false;
  replace->temp[0] = '\0';
  if (!resolve_target(path, replace->target)) return REPLACE_CANNOT_CREATE;
  if (temp_base_name == nullptr) {
    if (replace_file_temp_name(replace->target, replace->temp, sizeof(replace->temp)) != 0)
      return REPLACE_CANNOT_CREATE;
  } else {
    size_t folder = folder_length(replace->target);
    int n = snprintf(replace->temp, sizeof(replace->temp), "%.*s%s", static_cast<int>(folder), replace->target,
                     temp_base_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(replace->temp)) return REPLACE_CANNOT_CREATE;
  }
  replace->file = platform_open_regular_file(replace->temp, file_open_mode::truncate, nullptr);
  if (replace->file == nullptr) return REPLACE_CANNOT_CREATE;
  platform_copy_permissions(replace->target, replace->file);
  return REPLACE_OK;
}

void replace_file_write(replace_file_t* replace, const void* data, size_t length) {
  // After one failed write the later ones are skipped, since the commit will discard the file
  // anyway.
  if (replace->file == nullptr || replace->write_failed || length == 0) return;
  if (fwrite(data, 1, length, replace->file) != length) replace->write_failed = true;
}

int replace_file_commit(replace_file_t* replace) {
  if (replace->file == nullptr) return REPLACE_CANNOT_CREATE;
  bool written = !replace->write_failed && ferror(replace->file) == 0;
  written = platform_flush_to_disk(replace->file) == flush_result::flushed && written;
  written = fclose(replace->file) == 0 && written;
  replace->file = nullptr;
  if (!written) {
    (void)platform_remove_file(replace->temp);
    return REPLACE_WRITE_FAILED;
  }
  // The seam flushes the folder after the rename, so the new file survives a power cut.
  if (platform_replace_file(replace->temp, replace->target) != file_result::ok) {
    (void)platform_remove_file(replace->temp);
    return REPLACE_RENAME_FAILED;
  }
  return REPLACE_OK;
}

void replace_file_abandon(replace_file_t* replace) {
  if (replace->file == nullptr) return;
  fclose(replace->file);
  replace->file = nullptr;
  (void)platform_remove_file(replace->temp);
}

int replace_file_contents(const char* path, const char* data, size_t length) {
  replace_file_t replace;
  int code = replace_file_begin(&replace, path, nullptr);
  // A failed begin leaves no file open, so there is nothing to abandon.
  if (code != REPLACE_OK) return code;
  replace_file_write(&replace, data, length);
  return replace_file_commit(&replace);
}
