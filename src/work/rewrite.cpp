// The rewrite of the assignment file through a temporary file and an atomic rename, under
// the assignment file's lock.
#include "work/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "work/assignment.h"
#include "work/worktodo_lock.h"

namespace {

constexpr unsigned long CUT_UNSET = ~0ul;

// Folder part of `file_name` including its last '/', empty for a plain name.
std::string folder_of(const char* file_name) {
  std::string name(file_name);
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool same_assignment(const assignment_record& record, unsigned int exponent, int bit_min, int bit_max) {
  return record.exponent == exponent && record.bit_min == bit_min && record.bit_max == bit_max;
}

// First line of the block that goes with the assignment when it is cleared: just below the
// previous valid line, else just below the first blank line, else the assignment itself.
unsigned long find_cut(FILE* file, unsigned int exponent, int bit_min, int bit_max) {
  unsigned long cut = CUT_UNSET;
  assignment_record record;
  for (unsigned long n = 1;; ++n) {
    int code = read_assignment_line(file, &record, nullptr, nullptr);
    if (code == LINE_END_OF_FILE) break;
    if (code == LINE_VALID) {
      if (same_assignment(record, exponent, bit_min, bit_max)) {
        if (n < cut) cut = n;
        break;
      }
      cut = n + 1;
    } else if (code == LINE_BLANK && cut == CUT_UNSET) {
      cut = n + 1;
    }
  }
  return cut;
}

// The changed line: "Factor=", the key and a comma when there is a key, the three numbers,
// then everything that followed bit_max's digits, line end included.
std::string rebuilt_line(const assignment_record& record, int new_bit_min, const std::string& line,
                         size_t trailing_pos) {
  char numbers[48];
  snprintf(numbers, sizeof(numbers), "%u,%u,%u", record.exponent, static_cast<unsigned int>(new_bit_min),
           static_cast<unsigned int>(record.bit_max));
  std::string text = "Factor=";
  if (record.key[0] != '\0') text += std::string(record.key) + ",";
  text += numbers;
  text += line.substr(trailing_pos);
  return text;
}

// Makes the rename itself durable; failure only weakens that, so it is ignored.
void sync_folder(const std::string& folder) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The rewrite itself; the caller holds the lock.
int rewrite_file(const char* file_name, unsigned int exponent, int bit_min, int bit_max, int new_bit_min) {
  FILE* in = fopen(file_name, "r");
  if (in == nullptr) return REWRITE_CANNOT_OPEN;
  std::string folder = folder_of(file_name);
  std::string temp_name = folder + REWRITE_TEMP_NAME;
  FILE* out = fopen(temp_name.c_str(), "w");
  if (out == nullptr) {
    fclose(in);
    return REWRITE_CANNOT_CREATE_TEMP;
  }
  struct stat info;
  if (fstat(fileno(in), &info) == 0) fchmod(fileno(out), info.st_mode & 07777);

  bool modifying = bit_min < new_bit_min && new_bit_min < bit_max;
  unsigned long cut = modifying ? CUT_UNSET : find_cut(in, exponent, bit_min, bit_max);

  if (fseek(in, 0, SEEK_SET) != 0) {
    fclose(in);
    in = fopen(file_name, "r");
    if (in == nullptr) {
      fclose(out);
      return REWRITE_CANNOT_OPEN;
    }
  }

  bool found = false;
  bool written = true;
  assignment_record record;
  std::string line;
  for (unsigned long n = 1;; ++n) {
    size_t trailing_pos = 0;
    int code = read_assignment_line(in, &record, nullptr, &trailing_pos, &line);
    if (code == LINE_END_OF_FILE) break;
    if (code == LINE_VALID && !found && same_assignment(record, exponent, bit_min, bit_max)) {
      found = true;
      if (modifying) {
        std::string text = rebuilt_line(record, new_bit_min, line, trailing_pos);
        written = fwrite(text.data(), 1, text.size(), out) == text.size() && written;
      }
      continue;
    }
    if (code == LINE_VALID || found || n < cut) {
      written = fwrite(line.data(), 1, line.size(), out) == line.size() && written;
    }
  }
  // A read error must not pass for the end of the file: the rest of the work would be lost.
  bool read_failed = ferror(in) != 0;
  fclose(in);
  if (read_failed) {
    fclose(out);
    remove(temp_name.c_str());
    return REWRITE_CANNOT_OPEN;
  }
  if (!found) {
    fclose(out);
    return REWRITE_NOT_FOUND;
  }
  written = fflush(out) == 0 && written;
  written = fsync(fileno(out)) == 0 && written;
  written = fclose(out) == 0 && written;
  if (!written) {
    remove(temp_name.c_str());
    return REWRITE_CANNOT_CREATE_TEMP;
  }
  if (rename(temp_name.c_str(), file_name) != 0) return REWRITE_CANNOT_RENAME;
  sync_folder(folder);
  return REWRITE_OK;
}

}  // namespace

int modify_assignment_file(const char* file_name, unsigned int exponent, int bit_min, int bit_max, int new_bit_min,
                           int lock_timeout_ms) {
  // The file is opened only once the lock is held, so the new content is never made from
  // a copy that a tool changed meanwhile.
  int lock = worktodo_lock_acquire(file_name, lock_timeout_ms);
  if (lock == WORKTODO_LOCK_TIMED_OUT) return REWRITE_CANNOT_LOCK;
  int result = rewrite_file(file_name, exponent, bit_min, bit_max, new_bit_min);
  if (lock == WORKTODO_LOCK_HELD) worktodo_lock_release();
  return result;
}
