// Scratch folder, file helpers and input splitting for the fuzz targets.
#include "fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Kept at file level because an atexit() handler takes no arguments.
std::string scratch_folder;

// Removes the scratch folder and the files in it at a normal exit (a crash keeps them).
void remove_scratch_folder() {
  DIR* dir = opendir(scratch_folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    // The full path makes this independent of the current directory. Only plain files go; a
    // subfolder would stay and make the rmdir() below fail.
    unlink((scratch_folder + "/" + entry->d_name).c_str());
  }
  closedir(dir);
  if (chdir("/") == 0) rmdir(scratch_folder.c_str());
}

}  // namespace

void fuzz_enter_scratch_folder() {
  struct stat info;
  const char* base = getenv("ZORFEL_FUZZ_SCRATCH");
  if (base == nullptr && stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) base = "/dev/shm";
  if (base == nullptr) base = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp";
  // mkdtemp() replaces the six X in place with a unique ending, so the string must be writable and
  // holds the real folder name afterwards.
  std::string folder = std::string(base) + "/zorfel-fuzz-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr || chdir(folder.c_str()) != 0) {
    perror("fuzz scratch folder");
    abort();
  }
  scratch_folder = folder;
  atexit(remove_scratch_folder);
  // Standard error stays open, since fuzz_check() reports there.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
}

void fuzz_write_file(const char* name, const uint8_t* data, size_t size) {
  FILE* file = fopen(name, "wb");
  fuzz_check(file != nullptr, "cannot create a scratch file");
  // For a size of 0 the write is skipped, so data may be null then and the file is left empty.
  fuzz_check(size == 0 || fwrite(data, 1, size, file) == size, "cannot write a scratch file");
  // Buffered bytes may reach the file only at the close, so a full disk can show up here first.
  fuzz_check(fclose(file) == 0, "cannot close a scratch file");
}

std::string fuzz_read_file(const char* name, bool* exists) {
  std::string content;
  FILE* file = fopen(name, "rb");
  // A missing file and an empty one both return an empty string; only this flag tells them apart.
  if (exists != nullptr) *exists = file != nullptr;
  if (file == nullptr) return content;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) content.append(buffer, n);
  fclose(file);
  return content;
}

void fuzz_check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "fuzz invariant broken: %s\n", what);
  abort();
}

uint8_t fuzz_input::byte() {
  if (size == 0) return 0;
  uint8_t b = *data;
  ++data;
  --size;
  return b;
}

uint32_t fuzz_input::u32() {
  uint32_t v = 0;
  // The first byte becomes the highest: 01 02 03 04 gives 0x01020304. When the input ends after 01
  // 02, zeros fill up the rest and the result is 0x01020000.
  for (int i = 0; i < 4; i++) v = (v << 8) | byte();
  return v;
}

uint64_t fuzz_input::u64() {
  // The high half is read in a statement of its own because the operands of | may be evaluated in
  // either order, which would leave the byte order open.
  uint64_t high = u32();
  return (high << 32) | u32();
}

double fuzz_input::real() {
  uint64_t bits = u64();
  double v;
  memcpy(&v, &bits, sizeof(v));
  return v;
}

std::string fuzz_input::rest() {
  std::string text(reinterpret_cast<const char*>(data), size);
  data += size;
  size = 0;
  return text;
}
