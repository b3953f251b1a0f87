// GMP's side of the witness tests: every candidate q = 2kp + 1, q = +-1 mod 8, of a
// range, with its residue by mpz_powm and its primality by mpz_probab_prime_p.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <vector>

#include "core/uint128.h"

// The compiler's 128-bit integer, for the oracle's own arithmetic (GCC and Clang).
using u128 = unsigned __int128;

inline uint128 as_uint128(u128 v) { return uint128_make(static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)); }

struct oracle_candidate {
  uint128 q;
  bool witness;  // 2^p mod q = 1 mod 2^t
  bool prime;
};

inline void mpz_from_u128(mpz_t z, u128 v) {
  const uint64_t w[2] = {static_cast<uint64_t>(v), static_cast<uint64_t>(v >> 64)};
  mpz_import(z, 2, -1, sizeof(uint64_t), 0, 0, w);
}

// The candidates in [2^bit_lo, 2^bit_hi) of M(exponent), witness bits t.
inline std::vector<oracle_candidate> oracle_candidates(unsigned int exponent, int bit_lo, int bit_hi, int t) {
  std::vector<oracle_candidate> out;
  mpz_t q, two, e, r;
  mpz_inits(q, two, e, r, nullptr);
  mpz_set_ui(two, 2);
  mpz_set_ui(e, exponent);
  const u128 low = u128{1} << bit_lo, high = u128{1} << bit_hi, step = 2 * u128{exponent};
  for (u128 k = (low - 1 + step - 1) / step; k * step + 1 < high; k++) {
    const u128 candidate = k * step + 1;
    if (candidate < low || (candidate % 8 != 1 && candidate % 8 != 7)) continue;
    mpz_from_u128(q, candidate);
    mpz_powm(r, two, e, q);
    uint64_t low[2] = {0, 0};
    mpz_fdiv_r_2exp(r, r, 64);  // r mod 2^64; t <= 63
    mpz_export(low, nullptr, -1, sizeof(uint64_t), 0, 0, r);
    const bool witness = (low[0] & ((uint64_t{1} << t) - 1)) == 1;
    out.push_back({as_uint128(candidate), witness, mpz_probab_prime_p(q, 30) != 0});
  }
  mpz_clears(q, two, e, r, nullptr);
  return out;
}
