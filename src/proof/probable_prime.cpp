// Miller-Rabin with the first prime bases, which no composite below 3.3 * 10^24 passes
// all together (Sorenson and Webster's bound for the first 13 primes).
#include "proof/probable_prime.h"

#include "core/factor_check.h"

namespace {

constexpr unsigned int PRIME_BASES[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
constexpr uint128 Q_LIMIT = uint128_make(uint64_t{1} << 63, 0);

uint128 power_mod(uint128 base, uint128 e, uint128 q) {
  uint128 x = uint128_from(1);
  while (e != uint128_from(0)) {
    if ((e.lo & 1) != 0) x = factor_check_multiply_mod(x, base, q);
    base = factor_check_multiply_mod(base, base, q);
    e = e >> 1;
  }
  return x;
}

// q - 1 = d * 2^s with d odd; q passes to `base` when base^d = 1 or base^(d 2^i) = -1
// for some i < s. Precondition: base < q.
bool strong_probable_prime_to(uint128 q, uint128 d, int s, unsigned int base) {
  const uint128 one = uint128_from(1), minus_one = q - one;
  uint128 x = power_mod(uint128_from(base), d, q);
  if (x == one || x == minus_one) return true;
  for (int i = 1; i < s; i++) {
    x = factor_check_multiply_mod(x, x, q);
    if (x == minus_one) return true;
    if (x == one) return false;
  }
  return false;
}

}  // namespace

bool is_strong_probable_prime(uint128 q) {
  if (q < uint128_from(2) || q >= Q_LIMIT) return false;
  for (unsigned int p : PRIME_BASES) {
    if (q == uint128_from(p)) return true;
    if (uint128_remainder(q, p) == 0) return false;
  }
  // Here q > 41, above every base.
  uint128 d = q - uint128_from(1);
  int s = 0;
  while ((d.lo & 1) == 0) {
    d = d >> 1;
    s++;
  }
  for (unsigned int base : PRIME_BASES)
    if (!strong_probable_prime_to(q, d, s, base)) return false;
  return true;
}
