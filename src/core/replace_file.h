// Replacing a file as a whole, so that a crash, a kill or a full disk during the write
// leaves the old file: a temporary file in the target's folder is written, flushed to
// disk and renamed over the target, and the folder is flushed so the rename lasts. Every
// failure removes the temporary file. The one way the checkpoint, the assignment file
// rewrite and the merge of the add file replace their files.
#pragma once

#include <cstddef>
#include <cstdio>

// Result codes of replace_file_commit() and replace_file_contents().
constexpr int REPLACE_OK = 0;
constexpr int REPLACE_CANNOT_CREATE = 1;  // the temporary file could not be created
constexpr int REPLACE_WRITE_FAILED = 2;   // writing or flushing it to disk failed
constexpr int REPLACE_RENAME_FAILED = 3;  // it could not be renamed over the target

constexpr size_t REPLACE_PATH_SIZE = 4096;

// One replacement in progress.
struct replace_file_t {
  FILE* file;                      // the temporary file, open for writing
  char target[REPLACE_PATH_SIZE];  // the file replaced: a symbolic link's target, so the link stays
  char temp[REPLACE_PATH_SIZE];    // the temporary file, in the target's folder
  bool write_failed;
};

// Name of the temporary file used for `path` ("<path>.tmp") into `out` (`size` bytes);
// 0 when it fits.
int replace_file_temp_name(const char* path, char* out, size_t size);

// Creates (or truncates) the temporary file for `path`: `temp_base_name` in the folder of
// the target, or "<target>.tmp" when it is null. An existing target passes on its
// permission bits. REPLACE_OK or REPLACE_CANNOT_CREATE.
int replace_file_begin(replace_file_t* replace, const char* path, const char* temp_base_name);

// Appends bytes to the temporary file; a failure is noted and reported by the commit.
void replace_file_write(replace_file_t* replace, const void* data, size_t length);

// Flushes the temporary file to disk, renames it over the target and flushes the folder.
// On failure the temporary file is removed and the target is untouched.
int replace_file_commit(replace_file_t* replace);

// Gives up: closes and removes the temporary file; the target is untouched.
void replace_file_abandon(replace_file_t* replace);

// begin, one write and commit, with the temporary file "<path>.tmp".
int replace_file_contents(const char* path, const char* data, size_t length);
