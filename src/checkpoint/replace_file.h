// Replacing a file as a whole, so that a crash during the write leaves the old file.
#pragma once

#include <cstddef>

// Result codes of replace_file_contents().
constexpr int REPLACE_OK = 0;
constexpr int REPLACE_CANNOT_CREATE = 1;  // the temporary file could not be created
constexpr int REPLACE_WRITE_FAILED = 2;   // writing or flushing it to disk failed
constexpr int REPLACE_RENAME_FAILED = 3;  // it could not be renamed over the target

// Name of the temporary file used for `path` into `out` (`size` bytes); 0 when it fits.
int replace_file_temp_name(const char* path, char* out, size_t size);

// Writes `length` bytes to a temporary file beside `path`, flushes it to disk and renames
// it over `path`. On failure the temporary file is removed and `path` is untouched.
int replace_file_contents(const char* path, const char* data, size_t length);
