// The limits of a valid assignment, shared by the assignment file and the -tf option.
#include <cmath>
#include <cstdio>

#include "work/assignment.h"

namespace {

// Trial division by 2 and the odd d < 65536 with d * d <= exponent; every composite
// 32-bit number has such a divisor, so this is a full primality test.
bool passes_prime_check(unsigned int exponent) {
  if (exponent % 2 == 0) return false;
  for (unsigned long long d = 3; d < 65536 && d * d <= exponent; d += 2) {
    if (exponent % d == 0) return false;
  }
  return true;
}

// The message of the first limit that fails, or nullptr.
const char* first_failed_limit(unsigned int exponent, int bit_min, int bit_max) {
  if (exponent < 100000) return "WARNING: exponents < 100000 are not supported!\n";
  if (!passes_prime_check(exponent)) return "WARNING: exponent is not prime!\n";
  if (bit_min < 1) return "WARNING: bit_min < 1 doesn't make sense!\n";
  if (bit_min > 94) return "WARNING: bit_min > 94 is not supported!\n";
  if (bit_min >= bit_max) return "WARNING: bit_min >= bit_max doesn't make sense!\n";
  if (bit_max > 95) return "WARNING: bit_max > 95 is not supported!\n";
  // log2 of the largest k: q = 2kp + 1 < 2^bit_max.
  double log2_k_max = static_cast<double>(bit_max - 1) - std::log(static_cast<double>(exponent)) * 1.4426950408889634;
  if (log2_k_max > static_cast<double>(63.9f)) return "WARNING: k_max > 2^63.9 is not supported!\n";
  return nullptr;
}

}  // namespace

bool assignment_is_valid(unsigned int exponent, int bit_min, int bit_max, int verbosity) {
  const char* message = first_failed_limit(exponent, bit_min, bit_max);
  if (message == nullptr) return true;
  if (verbosity >= 1) {
    printf("%s", message);
    printf("         Ignoring TF %s%u from 2^%d to 2^%d!\n", "M", exponent, bit_min, bit_max);
  }
  return false;
}
