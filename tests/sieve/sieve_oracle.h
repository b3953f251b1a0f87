// An independent model of the CPU sieve for its tests: the odd primes by the sieve of
// Eratosthenes, the selection rule for an exponent, and the surviving positions of a
// class, found by marking the multiples of each prime from a first hit computed with
// Fermat inverses and confirmed by 128-bit division.
#pragma once

#include <cstdint>
#include <vector>

namespace sieve_oracle {

using u128 = unsigned __int128;

// q = 2 * k * exponent + 1 of position m of the class starting at k_start.
inline u128 candidate(unsigned int exponent, uint64_t k_start, uint64_t m) {
  return 2 * static_cast<u128>(k_start + m * 4620) * exponent + 1;
}

// The first n odd primes.
inline std::vector<int> odd_primes(int n) {
  std::vector<int> primes;
  int limit = 1 << 16;
  for (;;) {
    std::vector<bool> composite(limit + 1, false);
    primes.clear();
    for (int i = 3; i <= limit && static_cast<int>(primes.size()) < n; i += 2) {
      if (composite[i]) continue;
      primes.push_back(i);
      for (int64_t j = static_cast<int64_t>(i) * i; j <= limit; j += 2 * i) composite[j] = true;
    }
    if (static_cast<int>(primes.size()) == n) return primes;
    limit *= 2;
  }
}

// The first depth primes of `table` that may divide some q of M(exponent) without being
// one of its candidate factors; empty when the table runs out.
inline std::vector<int> selected_primes(const std::vector<int>& table, unsigned int exponent, int depth) {
  std::vector<int> out;
  for (int p : table) {
    if (static_cast<int>(out.size()) == depth) break;
    const bool is_exponent = static_cast<unsigned int>(p) == exponent;
    const bool factor_form = p % (2 * static_cast<uint64_t>(exponent)) == 1 && (p % 8 == 1 || p % 8 == 7);
    if (!is_exponent && !factor_form) out.push_back(p);
  }
  if (static_cast<int>(out.size()) < depth) out.clear();
  return out;
}

inline uint64_t power_mod(uint64_t base, uint64_t e, uint64_t p) {
  uint64_t result = 1;
  base %= p;
  for (; e != 0; e >>= 1) {
    if (e & 1) result = result * base % p;
    base = base * base % p;
  }
  return result;
}

// Sieve of positions 0..positions-1 of a class by primes[4..depth-1] (the first four are
// taken care of by the class filter). survivors lists the positions left, in order.
struct class_model {
  std::vector<uint64_t> survivors;
  uint64_t marks_checked = 0;  // hits confirmed by 128-bit division
  uint64_t marks_wrong = 0;    // hits that division refuted (must stay 0)
};

inline class_model sieve_class(const std::vector<int>& primes, unsigned int exponent, uint64_t k_start, int depth,
                               uint64_t positions) {
  class_model model;
  std::vector<bool> removed(positions, false);
  for (int i = 4; i < depth; i++) {
    const uint64_t p = static_cast<uint64_t>(primes[i]);
    // q(m) = a * m + b (mod p); the first hit is -b / a.
    const uint64_t a = static_cast<uint64_t>((2 * static_cast<u128>(4620) * exponent) % p);
    const uint64_t b = static_cast<uint64_t>(candidate(exponent, k_start, 0) % p);
    const uint64_t first = (p - b) % p * power_mod(a, p - 2, p) % p;
    for (uint64_t m = first; m < positions; m += p) {
      removed[m] = true;
      model.marks_checked++;
      if (candidate(exponent, k_start, m) % p != 0) model.marks_wrong++;
    }
  }
  for (uint64_t m = 0; m < positions; m++)
    if (!removed[m]) model.survivors.push_back(m);
  return model;
}

// True when no primes[4..depth-1] divides the q of position m (direct trial division).
inline bool survives_by_division(const std::vector<int>& primes, unsigned int exponent, uint64_t k_start, int depth,
                                 uint64_t m) {
  const u128 q = candidate(exponent, k_start, m);
  for (int i = 4; i < depth; i++)
    if (q % static_cast<unsigned int>(primes[i]) == 0) return false;
  return true;
}

}  // namespace sieve_oracle
