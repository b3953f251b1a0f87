// Tests of the GPU sieve kernels' modular arithmetic against exact 64/128-bit
// arithmetic: inverses, first positions, and the division-free segment offsets for
// both inverse forms at the edges of multiples of the prime.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gpusieve/sieve_device.h"
#include "gpusieve/sieve_tables.h"

namespace {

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
