// The two-check merge of the add file into the assignment file, under the assignment
// file's lock, as one durable replacement of the assignment file.
#include "work/add_file.h"

#include <errno.h>

#include <cstdio>
#include <string>

#include "core/kill_point.h"
#include "core/regular_file.h"
#include "core/replace_file.h"
#include "platform/platform.h"
#include "work/rewrite.h"
#include "work/worktodo_lock.h"

namespace {

void print_disabled() { printf("         Disabled worktodo.add feature until restart of zorfel!\n"); }

// Whole content of `file` into `out`; false on a read error.
bool read_all(FILE* file, std::string* out) {
  char block[512];
  for (;;) {
    size_t n = fread(block, 1, sizeof(block), file);
    if (n == 0) break;
    out->append(block, n);
  }
  return ferror(file) == 0 && feof(file) != 0;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A merge that was cut off after its rename left the assignment file ending with exactly
// the add file's lines: appending them again would double them.
bool already_merged(const std::string& worktodo, const std::string& add) {
  if (add.empty()) return true;
  if (!ends_with(worktodo, add)) return false;
  size_t start = worktodo.size() - add.size();
  return start == 0 || worktodo[start - 1] == '\n';
}

// Whether this process may write to the existing file `name`: opened for appending and
// closed again, which changes nothing in it.
bool is_writable(const char* name) {
  FILE* file = open_regular_file(name, "ab");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

// Replaces the assignment file by its content and the add file's, with a line end between
// them when its last line has none (else two assignments would join into one bad line).
add_file_result write_merged(const char* worktodo_file_name, const std::string& worktodo, const std::string& add) {
  replace_file_t replace;
  if (replace_file_begin(&replace, worktodo_file_name, REWRITE_TEMP_NAME) != REPLACE_OK) {
    replace_file_abandon(&replace);
    printf("WARNING: process_add_file() could not open \"%s\"", worktodo_file_name);
    print_disabled();
    return add_file_result::cannot_open;
  }
  replace_file_write(&replace, worktodo.data(), worktodo.size());
  if (!worktodo.empty() && worktodo.back() != '\n') replace_file_write(&replace, "\n", 1);
  replace_file_write(&replace, add.data(), add.size());
  if (replace_file_commit(&replace) != REPLACE_OK) {
    printf("WARNING: process_add_file() could not write to \"%s\"", worktodo_file_name);
    print_disabled();
    return add_file_result::write_failed;
  }
  return add_file_result::ok;
}

// Whether `add` stands in `worktodo` as whole lines: a merge that reached the assignment
// file, even when lines were added or removed around it since.
bool holds_block(const std::string& worktodo, const std::string& add) {
  if (add.empty()) return true;
  for (size_t at = worktodo.find(add); at != std::string::npos; at = worktodo.find(add, at + 1)) {
    const size_t end = at + add.size();
    const bool starts_a_line = at == 0 || worktodo[at - 1] == '\n';
    const bool ends_a_line = add.back() == '\n' || end == worktodo.size() || worktodo[end] == '\n';
    if (starts_a_line && ends_a_line) return true;
  }
  return false;
}

// The name the add file is given while it is merged: "<add file>.merging". A file of that
// name outlives only a merge cut off by a kill.
std::string merging_name(const char* add_file_name) { return std::string(add_file_name) + ".merging"; }

// Appends the lines of the taken add file to the assignment file unless they are there
// already, then deletes it; the caller holds the lock (or none can be had). A fresh one
// counts as merged only when the assignment file ends with it; one left by a killed merge
// when its lines stand anywhere in the file.
add_file_result merge_taken_file(const char* worktodo_file_name, const char* add_file_name, const std::string& taken,
                                 bool left_by_a_kill, int verbosity) {
  FILE* add = open_regular_file(taken.c_str(), "rb");
  if (add == nullptr) return add_file_result::ok;
  if (verbosity >= 2) printf("  -> adding \"%s\" to \"%s\" now\n", add_file_name, worktodo_file_name);
  std::string add_content;
  bool read = read_all(add, &add_content);
  fclose(add);
  if (!read) {
    printf("WARNING: process_add_file() could not read from \"%s\"", add_file_name);
    print_disabled();
    return add_file_result::read_failed;
  }

  std::string worktodo;
  FILE* in = open_regular_file(worktodo_file_name, "rb");
  // A read-only assignment file is not ours to extend, although its folder would allow
  // the replacement.
  if ((in == nullptr && errno != ENOENT) || (in != nullptr && !is_writable(worktodo_file_name))) {
    if (in != nullptr) fclose(in);
    printf("WARNING: process_add_file() could not open \"%s\"", worktodo_file_name);
    print_disabled();
    return add_file_result::cannot_open;
  }
  if (in != nullptr) {
    bool whole = read_all(in, &worktodo);
    fclose(in);
    if (!whole) {
      printf("WARNING: process_add_file() could not open \"%s\"", worktodo_file_name);
      print_disabled();
      return add_file_result::cannot_open;
    }
  }

  const bool merged = left_by_a_kill ? holds_block(worktodo, add_content) : already_merged(worktodo, add_content);
  if (!merged) {
    add_file_result code = write_merged(worktodo_file_name, worktodo, add_content);
    if (code != add_file_result::ok) return code;
  }
  kill_point("add-file-merged");
  if (platform_remove_file(taken.c_str()) != file_result::ok) {
    printf("WARNING: process_add_file() could delete \"%s\"", add_file_name);
    print_disabled();
    return add_file_result::cannot_delete;
  }
  platform_flush_folder_of(add_file_name);
  return add_file_result::ok;
}

// The merge itself; the caller holds the lock (or none can be had). The add file is taken
// only now, so a tool that puts a new one in place under the lock loses nothing. It is
// renamed before its lines are appended: a kill after the append then leaves the renamed
// file, which the next check finishes, instead of an add file that would be merged again
// once its lines were worked off.
add_file_result merge_add_file(const char* worktodo_file_name, const char* add_file_name, int verbosity) {
  const std::string taken = merging_name(add_file_name);
  if (is_regular_file(taken.c_str()) == 1) {
    add_file_result code = merge_taken_file(worktodo_file_name, add_file_name, taken, true, verbosity);
    if (code != add_file_result::ok) return code;
  }
  if (is_regular_file(add_file_name) == 0) return add_file_result::ok;  // taken away by its writer since the check
  if (platform_replace_file(add_file_name, taken.c_str()) != file_result::ok) {
    printf("WARNING: process_add_file() could delete \"%s\"", add_file_name);
    print_disabled();
    return add_file_result::cannot_delete;
  }
  const add_file_result code = merge_taken_file(worktodo_file_name, add_file_name, taken, false, verbosity);
  // A failed merge keeps the add file as it was (unless its writer has put a new one in
  // place, when the taken lines wait under the merging name for the next start).
  // The move back never replaces a file that appeared meanwhile.
  if (code != add_file_result::ok) (void)platform_move_file_without_replacing(taken.c_str(), add_file_name);
  return code;
}

// A merge cut off by a kill is finished at the next check, whatever the add file's state.
add_file_result finish_cut_off_merge(const char* worktodo_file_name, const char* add_file_name, int lock_timeout_ms,
                                     const std::atomic<int>* stop_requests, int verbosity) {
  const std::string taken = merging_name(add_file_name);
  if (is_regular_file(taken.c_str()) == 0) return add_file_result::ok;
  const worktodo_lock_result lock = worktodo_lock_acquire(worktodo_file_name, lock_timeout_ms, stop_requests);
  if (lock == worktodo_lock_result::timed_out || lock == worktodo_lock_result::stopped)
    return add_file_result::ok;  // the next check
  add_file_result code = merge_taken_file(worktodo_file_name, add_file_name, taken, true, verbosity);
  if (lock == worktodo_lock_result::held) worktodo_lock_release();
  return code;
}

}  // namespace

add_file_result process_add_file(const char* worktodo_file_name, const char* add_file_name, int* state, int verbosity,
                                 int lock_timeout_ms, const std::atomic<int>* stop_requests) {
  if (add_file_result code = finish_cut_off_merge(worktodo_file_name, add_file_name, lock_timeout_ms, stop_requests,
                                                  verbosity);
      code != add_file_result::ok)
    return code;
  if (verbosity >= 2) printf("checking for \"%s\"... ", add_file_name);
  // Only a look: the add file is opened and read under the lock alone.
  if (is_regular_file(add_file_name) == 0) {
    if (verbosity >= 2) printf("not found\n");
    *state = 0;
    return add_file_result::ok;
  }
  if (verbosity >= 2) printf("found!\n");
  *state += 1;
  if (*state < 2) {
    if (verbosity >= 2) printf("  -> will wait until next check of \"%s\"\n", add_file_name);
    return add_file_result::ok;
  }
  // The read, the replacement and the deletion of the add file all run under the
  // assignment file's lock, so a tool never sees the lines both merged and still waiting.
  const worktodo_lock_result lock = worktodo_lock_acquire(worktodo_file_name, lock_timeout_ms, stop_requests);
  if (lock == worktodo_lock_result::timed_out || lock == worktodo_lock_result::stopped) {
    // Still seen: the next check tries the merge again.
    if (verbosity >= 2) printf("  -> \"%s\" is locked, will try again at next check\n", worktodo_file_name);
    *state = 1;
    return add_file_result::ok;
  }
  *state = 0;
  add_file_result code = merge_add_file(worktodo_file_name, add_file_name, verbosity);
  if (lock == worktodo_lock_result::held) worktodo_lock_release();
  return code;
}
