// Shared helpers of the fuzz targets: a private scratch folder per process, files
// written from the fuzz input, standard output sent to /dev/null, and a check that
// stops the run with a message libFuzzer keeps next to the crashing input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Creates a fresh folder (under $ZORFEL_FUZZ_SCRATCH, else /dev/shm when it exists,
// so that fsync is cheap, else $TMPDIR or /tmp), makes it the current directory and
// sends standard output to /dev/null; the folder is removed at a normal exit. Call
// once, from LLVMFuzzerInitialize; corpus and artifact paths given to the target
// must then be absolute.
void fuzz_enter_scratch_folder();

// Replaces the file `name` with exactly `size` bytes of `data`; aborts on failure.
void fuzz_write_file(const char* name, const uint8_t* data, size_t size);

// The whole content of `name`; `exists` (optional) tells whether it could be opened.
std::string fuzz_read_file(const char* name, bool* exists = nullptr);

// Aborts with `what` on standard error when `condition` is false.
void fuzz_check(bool condition, const char* what);

// Takes values from the front of the fuzz input; zero once the input is used up.
struct fuzz_input {
  const uint8_t* data;
  size_t size;

  uint8_t byte();
  uint32_t u32();
  uint64_t u64();
  double real();  // any bit pattern, NaN and infinities included
  // The rest of the input as text.
  std::string rest();
};
