// Reads the known-factor table of the shared data folder.
#include <cstdio>

#include "kernel_test_support.h"

std::vector<known_factor> read_known_factors() {
  std::vector<known_factor> list;
  std::FILE* f = std::fopen(ZORFEL_SHARED_DATA "/known-factors.tsv", "r");
  if (f == nullptr) return list;
  unsigned int exponent;
  int bit_level;
  unsigned long long k;
  while (std::fscanf(f, "%u %d %llu", &exponent, &bit_level, &k) == 3) list.push_back({exponent, bit_level, k});
  std::fclose(f);
  return list;
}
