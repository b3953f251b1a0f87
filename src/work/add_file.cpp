// The two-check merge of the add file into the assignment file, under the assignment
// file's lock.
#include "work/add_file.h"

#include <unistd.h>

#include <cstdio>

#include "work/worktodo_lock.h"

namespace {

void print_disabled() { printf("         Disabled worktodo.add feature until restart of zorfel!\n"); }

// Appends the whole of `add` to `worktodo` in blocks of 512 bytes and flushes it to disk,
// so that the add file may be deleted afterwards without risk of losing its content.
int append_add_file(FILE* add, const char* worktodo_file_name, const char* add_file_name) {
  FILE* worktodo = fopen(worktodo_file_name, "a");
  if (worktodo == nullptr) {
    fclose(add);
    printf("WARNING: process_add_file() could not open \"%s\"", worktodo_file_name);
    print_disabled();
    return ADD_FILE_CANNOT_OPEN;
  }
  char block[512];
  for (;;) {
    size_t n = fread(block, 1, sizeof(block), add);
    if (n == 0) break;
    if (fwrite(block, 1, n, worktodo) != n) {
      fclose(worktodo);
      fclose(add);
      printf("WARNING: process_add_file() could not write to \"%s\"", worktodo_file_name);
      print_disabled();
      return ADD_FILE_WRITE_FAILED;
    }
  }
  if (!feof(add)) {
    fclose(worktodo);
    fclose(add);
    printf("WARNING: process_add_file() could not read from \"%s\"", add_file_name);
    print_disabled();
    return ADD_FILE_READ_FAILED;
  }
  bool flushed = fflush(worktodo) == 0;
  flushed = fsync(fileno(worktodo)) == 0 && flushed;
  flushed = fclose(worktodo) == 0 && flushed;
  if (!flushed) {
    fclose(add);
    printf("WARNING: process_add_file() could not write to \"%s\"", worktodo_file_name);
    print_disabled();
    return ADD_FILE_WRITE_FAILED;
  }
  return ADD_FILE_OK;
}

// Appends the add file and deletes it; the caller holds the lock (or none can be had).
int merge_add_file(FILE* add, const char* worktodo_file_name, const char* add_file_name, int verbosity) {
  if (verbosity >= 2) printf("  -> adding \"%s\" to \"%s\" now\n", add_file_name, worktodo_file_name);
  int code = append_add_file(add, worktodo_file_name, add_file_name);
  if (code != ADD_FILE_OK) return code;
  fclose(add);
  if (remove(add_file_name) != 0) {
    printf("WARNING: process_add_file() could delete \"%s\"", add_file_name);
    print_disabled();
    return ADD_FILE_CANNOT_DELETE;
  }
  return ADD_FILE_OK;
}

}  // namespace

int process_add_file(const char* worktodo_file_name, const char* add_file_name, int* state, int verbosity,
                     int lock_timeout_ms) {
  if (verbosity >= 2) printf("checking for \"%s\"... ", add_file_name);
  FILE* add = fopen(add_file_name, "r");
  if (add == nullptr) {
    if (verbosity >= 2) printf("not found\n");
    *state = 0;
    return ADD_FILE_OK;
  }
  if (verbosity >= 2) printf("found!\n");
  // A state below 0 (timer not started yet) must not turn a first sighting into a deletion.
  *state = (*state < 0 ? 0 : *state) + 1;
  if (*state < 2) {
    if (verbosity >= 2) printf("  -> will wait until next check of \"%s\"\n", add_file_name);
    fclose(add);
    return ADD_FILE_OK;
  }
  // The append and the deletion of the add file run under the assignment file's lock; the
  // deletion too, so a tool never sees the lines both merged and still waiting.
  int lock = worktodo_lock_acquire(worktodo_file_name, lock_timeout_ms);
  if (lock == WORKTODO_LOCK_TIMED_OUT) {
    // Still seen: the next check tries the merge again.
    if (verbosity >= 2) printf("  -> \"%s\" is locked, will try again at next check\n", worktodo_file_name);
    *state = 1;
    fclose(add);
    return ADD_FILE_OK;
  }
  *state = 0;
  int code = merge_add_file(add, worktodo_file_name, add_file_name, verbosity);
  if (lock == WORKTODO_LOCK_HELD) worktodo_lock_release();
  return code;
}
