// Modular division for the sieve's first-hit computation.
#include "sieve/cpu_sieve.h"

int modular_quotient(int a, int p, int x) {
  // Invariant: r_i == c_i * a (mod p). Start r0 = p (c0 = 0), r1 = a (c1 = x), so the
  // coefficient reaching remainder 1 is x * a^-1. Coefficients stay in 0..p-1.
  int64_t r0 = p, r1 = a;
  int64_t c0 = 0, c1 = x;
  const int64_t m = p;
  while (r1 > 1) {
    const int64_t q = r0 / r1;
    const int64_t r2 = r0 - q * r1;
    int64_t c2 = (c0 - q * c1) % m;
    if (c2 < 0) c2 += m;
    r0 = r1;
    r1 = r2;
    c0 = c1;
    c1 = c2;
  }
  return static_cast<int>(c1);
}
