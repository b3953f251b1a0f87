// Tests of the GPU sieve kernels' modular arithmetic against exact 64/128-bit
// arithmetic: inverses, first positions (the scalar form and the host device's form in
// vector lanes), and the division-free segment offsets for both inverse forms at the
// edges of multiples of the prime.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <numeric>
#include <random>
#include <vector>

#include "support/lane_targets.h"
#include "gpusieve/sieve_device.h"
#include "gpusieve/sieve_tables.h"
#include "gpusieve/start_positions_lanes.h"

namespace {

bool is_prime_for_test(unsigned int n) {
  if (n < 2) return false;
  for (unsigned int d = 2; d * d <= n; d++)
    if (n % d == 0) return false;
  return true;
}

// Primes from every table group: the head, group 1, group 2/3 and groups 4/5.
const unsigned int test_primes[] = {13,    31,     37,     251,     257,     4099,     64513,   65537,
                                    66553, 132199, 132203, 1037053, 1037059, 16742237, 16777213};

TEST(GpuSieveDevice, InverseModulo) {
  std::mt19937 rng(5);
  for (unsigned int r : test_primes) {
    const unsigned int xs[] = {1,
                               2,
                               r - 1,
                               r / 2,
                               static_cast<unsigned int>(rng() % (r - 1) + 1),
                               static_cast<unsigned int>(rng() % (r - 1) + 1)};
    for (unsigned int x : xs) {
      const unsigned int inv = gs_inverse_mod(x, r);
      ASSERT_LT(inv, r);
      ASSERT_EQ(static_cast<uint64_t>(x) * inv % r, 1u) << "x " << x << " r " << r;
    }
  }
}

TEST(GpuSieveDevice, FirstPositionIsTheSmallestHit) {
  const uint64_t ks[] = {0, 1, 4620, 0xffffffffull, 0x100000000ull, 0xfffffffffffffff0ull, 0x8000000000000123ull};
  const unsigned int exponents[] = {257, 1055167, 2147483647u, 4294967291u};
  for (unsigned int r : test_primes) {
    for (unsigned int p : exponents) {
      if (p <= r) continue;
      const unsigned int w = gs_inverse_mod(static_cast<unsigned int>(9240ull * p % r), r);
      for (uint64_t k : ks) {
        const unsigned int i0 = gs_first_position(p, k, r, w);
        ASSERT_LT(i0, r);  // so i0 is the only hit in 0 .. r - 1
        const unsigned __int128 q = static_cast<unsigned __int128>(2ull * p) *
                                        (static_cast<unsigned __int128>(k) + 4620ull * i0) +
                                    1;
        ASSERT_EQ(static_cast<uint64_t>(q % r), 0u) << "r " << r << " p " << p << " k " << k;
      }
    }
  }
}

// The host device's form of the start positions (doubles, a vector of primes at a time)
// on every instruction set this build has and this CPU runs: the scalar form's positions,
// each the smallest hit, for primes of every table group up to the largest below 2^24,
// k with every 24-bit piece at its edges, exponents up to 2^32 - 5, and a count that
// leaves a partial vector.
TEST(GpuSieveDevice, HostFormGivesTheFirstPositionsOnEveryTarget) {
  std::mt19937 rng(13);
  std::vector<unsigned int> r(test_primes, test_primes + sizeof test_primes / sizeof test_primes[0]);
  for (int i = 0; i < 40; i++) r.push_back(static_cast<unsigned int>(rng() % (1u << 24)) | 1u);  // odd, r >= 3
  r.push_back(16777215u);                                                                        // 2^24 - 1, odd
  const uint64_t ks[] = {0,          1,         0xffffffull, 0x1000000ull,          0xffffffffffffull,
                         1ull << 48, ~0ull - 7, ~0ull,       0x8000000000000123ull, 0x123456789abull};
  const unsigned int exponents[] = {257, 66362159, 2147483647u, 4294967291u};
  const int tried = for_each_lane_target([&](int64_t target) {
    for (unsigned int p : exponents) {
      std::vector<unsigned int> w(r.size());
      for (size_t j = 0; j < r.size(); j++) {
        const unsigned int x = static_cast<unsigned int>(9240ull * p % r[j]);
        w[j] = x == 0 ? 0 : gs_inverse_mod(x, r[j]);
      }
      for (uint64_t k : ks) {
        std::vector<unsigned int> i0(r.size() + 1, 0xdeadbeefu);
        gs_first_positions_host(p, k, r.data(), w.data(), static_cast<unsigned int>(r.size()), i0.data());
        for (size_t j = 0; j < r.size(); j++) {
          ASSERT_EQ(i0[j], gs_first_position(p, k, r[j], w[j]))
              << hwy::TargetName(target) << " r " << r[j] << " p " << p << " k " << k;
          const unsigned __int128 q = static_cast<unsigned __int128>(2ull * p) *
                                          (static_cast<unsigned __int128>(k) + 4620ull * i0[j]) +
                                      1;
          if (w[j] != 0 && std::gcd(r[j], 9240u) == 1 && is_prime_for_test(r[j]))
            ASSERT_EQ(static_cast<uint64_t>(q % r[j]), 0u) << "r " << r[j] << " p " << p << " k " << k;
        }
        ASSERT_EQ(i0[r.size()], 0xdeadbeefu) << "written past the count";
      }
    }
    // Quotients that are whole numbers, where the estimate may fall just below: k a
    // multiple of r, and k a hit itself (position 0, the last product a multiple of r),
    // for a few hundred primes, one prime in every lane of a call.
    std::mt19937 prime_rng(17);
    for (int n = 0; n < 300; n++) {
      unsigned int prime = 0;
      while (!is_prime_for_test(prime) || prime < 257) prime = static_cast<unsigned int>(prime_rng() % (1u << 24));
      const unsigned int p = 66362159u;
      if (p % prime == 0) continue;
      const unsigned int w0 = gs_inverse_mod(static_cast<unsigned int>(9240ull * p % prime), prime);
      const std::vector<unsigned int> same_r(17, prime), same_w(17, w0);
      const uint64_t multiple = (~uint64_t{0} / prime - n) * prime, small = uint64_t{12345} * prime;
      const uint64_t base = multiple - uint64_t{4620} * prime;  // its first hit lies at most at multiple
      const uint64_t hit = base + uint64_t{4620} * gs_first_position(p, base, prime, w0);
      const uint64_t small_hit = small + uint64_t{4620} * gs_first_position(p, small, prime, w0);
      for (uint64_t k : {multiple, small, hit, small_hit}) {
        std::vector<unsigned int> i0(17);
        gs_first_positions_host(p, k, same_r.data(), same_w.data(), 17, i0.data());
        for (unsigned int j = 0; j < 17; j++)
          ASSERT_EQ(i0[j], gs_first_position(p, k, prime, w0))
              << hwy::TargetName(target) << " r " << prime << " k " << k;
      }
    }
  });
  EXPECT_GT(tried, 0);
}

// The offset from x to the next i = i0 (mod r), for x at and around multiples of r up
// to the largest segment start of a 128 Mi bit array, with both inverse forms.
TEST(GpuSieveDevice, SegmentOffsetBothInverseForms) {
  std::mt19937 rng(11);
  const unsigned int x_max = (1u << 27) - 65536;
  for (unsigned int r : test_primes) {
    const unsigned int inverses[2] = {gpu_sieve_ceiling_inverse(r), gpu_sieve_rounded_inverse(r)};
    std::vector<unsigned int> xs = {0, 1, 65536, x_max, x_max - 1};
    for (int s = 0; s < 200; s++) {
      const unsigned int m = static_cast<unsigned int>(rng() % (x_max / r + 1));
      for (int d = -1; d <= 1; d++) {
        const int64_t x = static_cast<int64_t>(m) * r + d;
        if (x >= 0 && x <= x_max) xs.push_back(static_cast<unsigned int>(x));
      }
      xs.push_back(static_cast<unsigned int>(rng() % x_max));
    }
    const unsigned int i0s[] = {0, 1, r / 3, r - 2, r - 1};
    for (unsigned int inv : inverses)
      for (unsigned int x : xs)
        for (unsigned int i0 : i0s) {
          const unsigned int want = static_cast<unsigned int>((i0 + r - x % r) % r);
          ASSERT_EQ(gs_offset_in_segment(i0, x, r, inv), want) << "r " << r << " x " << x << " i0 " << i0;
        }
  }
}

}  // namespace
