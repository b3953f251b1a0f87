// Reads the repository's known-factor table (data/known-factors.tsv). A missing or
// unreadable table fails the calling test instead of leaving it nothing to check.
#include <gtest/gtest.h>

#include <cstdio>

#include "kernel_test_support.h"

std::vector<known_factor> read_known_factors() {
  std::vector<known_factor> list;
  const char* const path = ZORFEL_DATA_DIR "/known-factors.tsv";
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return list;
  }
  unsigned int exponent;
  int bit_level;
  unsigned long long k;
  while (std::fscanf(f, "%u %d %llu", &exponent, &bit_level, &k) == 3) list.push_back({exponent, bit_level, k});
  std::fclose(f);
  if (list.size() < 2000) ADD_FAILURE() << path << " holds only " << list.size() << " rows";
  return list;
}
