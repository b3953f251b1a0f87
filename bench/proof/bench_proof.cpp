// The host's witness arithmetic per call, by the width of q: the strong probable-prime test
// on primes (all 13 bases) and on composites, the check of one witness (2^p mod q), and the
// factor check's product modulo q both ways (the compiler's division below 2^96 where it
// has a 128-bit integer, and the portable long division). Best of 7 rounds each, in ns.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "core/factor_check.h"
#include "proof/probable_prime.h"
#include "proof/witness.h"

namespace {

constexpr int kSamples = 256;
constexpr int kRounds = 7;
constexpr int kProductsPerSample = 256;

uint128 from_mpz(const mpz_t z) {
  return uint128_make(mpz_size(z) > 1 ? mpz_getlimbn(z, 1) : 0, mpz_size(z) > 0 ? mpz_getlimbn(z, 0) : 0);
}

void to_mpz(mpz_t z, uint128 v) {
  const uint64_t words[2] = {v.lo, v.hi};
  mpz_import(z, 2, -1, sizeof(uint64_t), 0, 0, words);
}

// A random number of exactly `bits` bits (at most 127).
uint128 random_of_width(std::mt19937_64& random, int bits) {
  uint128 v = uint128_make(random(), random());
  v = v & ((uint128_from(1) << static_cast<unsigned int>(bits)) - uint128_from(1));
  return v | (uint128_from(1) << static_cast<unsigned int>(bits - 1));
}

template <typename Body>
double best_ns_per_call(int calls, Body body) {
  double best = 1e300;
  for (int round = 0; round < kRounds; round++) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / calls);
  }
  return best;
}

}  // namespace

int main() {
  std::mt19937_64 random(7);
  mpz_t z;
  mpz_init(z);
  printf("bits  sprp(prime)  sprp(composite)  witness check  product mod q  portable  (ns per call)\n");
  for (int bits : {64, 72, 80, 88, 95, 100, 112, 126}) {
    std::vector<uint128> primes, composites;
    for (int i = 0; i < kSamples; i++) {
      uint128 x = random_of_width(random, bits);
      to_mpz(z, x);
      mpz_nextprime(z, z);
      primes.push_back(from_mpz(z));
      x = x | uint128_from(1);
      for (to_mpz(z, x); mpz_probab_prime_p(z, 25) != 0; to_mpz(z, x)) x = x + uint128_from(2);
      composites.push_back(x);
    }
    long long sink = 0;
    const double prime_ns = best_ns_per_call(kSamples, [&] {
      for (uint128 q : primes) sink += is_strong_probable_prime(q) ? 1 : 0;
    });
    const double composite_ns = best_ns_per_call(kSamples, [&] {
      for (uint128 q : composites) sink += is_strong_probable_prime(q) ? 1 : 0;
    });
    const double witness_ns = best_ns_per_call(kSamples, [&] {
      for (uint128 q : primes) sink += witness_verifies(66362159u, q, 10) ? 1 : 0;
    });
    // Chains of squarings, as the power does: each product waits for the one before.
    auto chain = [&](uint128 (*multiply_mod)(uint128, uint128, uint128)) {
      for (uint128 q : primes) {
        uint128 x = uint128_from(3);
        for (int i = 0; i < kProductsPerSample; i++) x = multiply_mod(x, x, q);
        sink += static_cast<long long>(x.lo & 1);
      }
    };
    const int products = kSamples * kProductsPerSample;
    const double product_ns = best_ns_per_call(products, [&] { chain(factor_check_multiply_mod); });
    const double portable_ns = best_ns_per_call(products, [&] { chain(factor_check_multiply_mod_portable); });
    printf("%4d  %11.0f  %15.0f  %13.0f  %13.1f  %8.1f%s\n", bits, prime_ns, composite_ns, witness_ns, product_ns,
           portable_ns, sink == -1 ? " " : "");
  }
  mpz_clear(z);
  return 0;
}
