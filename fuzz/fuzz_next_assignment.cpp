// Fuzz target of get_next_assignment(): the input becomes the assignment file.
// Checks that the search finds exactly the first line that reads as valid and
// passes the limits, that the exponent it hands out is prime (tested here with a
// Miller-Rabin test of its own), and that the file is left unchanged.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "work/assignment.h"

namespace {

const char* const WORK_FILE = "worktodo.txt";

uint64_t power_mod(uint64_t base, uint64_t exponent, uint64_t modulus) {
  uint64_t result = 1;
  base %= modulus;
  while (exponent > 0) {
    if (exponent & 1) result = result * base % modulus;
    base = base * base % modulus;
    exponent >>= 1;
  }
  return result;
}

// Deterministic for 32-bit n with the bases 2, 7 and 61.
bool is_prime_32(uint32_t n) {
  if (n < 2) return false;
  for (uint32_t p : {2u, 3u, 5u, 7u, 61u}) {
    if (n % p == 0) return n == p;
  }
  uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (uint64_t a : {2ull, 7ull, 61ull}) {
    uint64_t x = power_mod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int r = 1; r < s; r++) {
      x = x * x % n;
      if (x == n - 1) {
        composite = false;
        break;
      }
    }
    if (composite) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int verbosity = data[0] & 1;  // both the quiet and the reporting path
  ++data;
  --size;
  fuzz_write_file(WORK_FILE, data, size);
  std::string before(reinterpret_cast<const char*>(data), size);

  unsigned int exponent = 0;
  int bit_min = -7, bit_max = -7;
  char key[ASSIGNMENT_BUFFER_SIZE + 8];
  memset(key, 0x55, sizeof(key));
  const assignment_status result = get_next_assignment(WORK_FILE, &exponent, &bit_min, &bit_max, key, verbosity);
  fuzz_check(result == assignment_status::found || result == assignment_status::none_valid, "unexpected result");
  fuzz_check(fuzz_read_file(WORK_FILE) == before, "the search changed the file");

  // The same search by hand: the first valid line within the limits.
  FILE* file = fopen(WORK_FILE, "r");
  fuzz_check(file != nullptr, "cannot reopen the file");
  char start[3];  // a byte-order mark at the start is no part of the first line
  if (!(fread(start, 1, 3, file) == 3 && memcmp(start, "\xEF\xBB\xBF", 3) == 0)) fseek(file, 0, SEEK_SET);
  assignment_record record;
  bool found = false;
  for (;;) {
    const line_kind code = read_assignment_line(file, &record, nullptr, nullptr);
    if (code == line_kind::end_of_file) break;
    if (code == line_kind::valid && assignment_is_valid(record.exponent, record.bit_min, record.bit_max, 0)) {
      found = true;
      break;
    }
  }
  fclose(file);
  fuzz_check(found == (result == assignment_status::found), "found differs from the line-by-line search");
  if (!found) {
    fuzz_check(bit_min == -7 && bit_max == -7 && static_cast<unsigned char>(key[0]) == 0x55,
               "outputs set although nothing was found");
    return 0;
  }
  fuzz_check(exponent == record.exponent && bit_min == record.bit_min && bit_max == record.bit_max &&
                 strcmp(key, record.key) == 0,
             "handed out values differ from the first valid line");
  fuzz_check(static_cast<unsigned char>(key[ASSIGNMENT_BUFFER_SIZE]) == 0x55, "key written beyond 101 characters");
  fuzz_check(exponent >= 100000 && is_prime_32(exponent), "exponent is not a prime >= 100000");
  fuzz_check(bit_min >= 1 && bit_min < bit_max && bit_max <= 95, "bit levels outside 1..95");
  fuzz_check((bit_max - 1) - std::log2(static_cast<double>(exponent)) <= 63.9 + 1e-6, "k_max above 2^63.9");
  return 0;
}
