// The first n primes by a sieve of Eratosthenes over odd numbers.
#include "core/primes.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

int first_primes(unsigned int* primes, int n) {
  // flag i stands for the odd number 2i + 1
  const size_t flag_count = 20 * static_cast<size_t>(n);
  unsigned char* flags = static_cast<unsigned char*>(malloc(flag_count));
  if (flags == nullptr) return 1;
  for (size_t i = 0; i < flag_count; i++) flags[i] = 1;
  int found = 0;
  primes[found++] = 2;
  const size_t sieve_limit = static_cast<size_t>(std::sqrt(40.0 * n));
  size_t i = 1;
  for (; i < sieve_limit && found < n; i++) {
    if (!flags[i]) continue;
    const size_t d = 2 * i + 1;
    for (size_t j = i + d; j < flag_count; j += d) flags[j] = 0;
    primes[found++] = static_cast<unsigned int>(d);
  }
  for (; found < n && i < flag_count; i++)
    if (flags[i]) primes[found++] = static_cast<unsigned int>(2 * i + 1);
  free(flags);
  return 0;
}
