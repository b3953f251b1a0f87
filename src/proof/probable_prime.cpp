// Miller-Rabin with the first prime bases, which no composite below 3.3 * 10^24 passes
// all together (Sorenson and Webster's bound for the first 13 primes).
#include "proof/probable_prime.h"

#include "core/factor_check.h"

namespace {

using u128 = unsigned __int128;

constexpr unsigned int PRIME_BASES[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
constexpr u128 Q_LIMIT = static_cast<u128>(1) << 127;

u128 multiply_mod(u128 a, u128 b, u128 q) {
  const uint128 r = factor_check_multiply_mod(uint128_make(static_cast<uint64_t>(a >> 64), static_cast<uint64_t>(a)),
                                              uint128_make(static_cast<uint64_t>(b >> 64), static_cast<uint64_t>(b)),
                                              uint128_make(static_cast<uint64_t>(q >> 64), static_cast<uint64_t>(q)));
  return (static_cast<u128>(r.hi) << 64) | r.lo;
}

u128 power_mod(u128 base, u128 e, u128 q) {
  u128 x = 1;
  while (e != 0) {
    if ((e & 1) != 0) x = multiply_mod(x, base, q);
    base = multiply_mod(base, base, q);
    e >>= 1;
  }
  return x;
}

// q - 1 = d * 2^s with d odd; q passes to `base` when base^d = 1 or base^(d 2^i) = -1
// for some i < s.
bool strong_probable_prime_to(u128 q, u128 d, int s, unsigned int base) {
  u128 x = power_mod(base % q, d, q);
  if (x == 1 || x == q - 1) return true;
  for (int i = 1; i < s; i++) {
    x = multiply_mod(x, x, q);
    if (x == q - 1) return true;
    if (x == 1) return false;
  }
  return false;
}

}  // namespace

bool is_strong_probable_prime(u128 q) {
  if (q < 2 || q >= Q_LIMIT) return false;
  for (unsigned int p : PRIME_BASES) {
    if (q == p) return true;
    if (q % p == 0) return false;
  }
  u128 d = q - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    s++;
  }
  for (unsigned int base : PRIME_BASES)
    if (!strong_probable_prime_to(q, d, s, base)) return false;
  return true;
}
