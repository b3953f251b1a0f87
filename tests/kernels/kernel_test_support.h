// Shared helpers of the kernel tests: GMP as the oracle, conversions between the
// kernels' word records and 128-bit integers, random inputs biased towards edge
// words and range bounds (fixed seeds, so every run tests the same values), and the
// tables, sieves and arguments of the tests that launch the kernels with known factors.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/launch_geometry.h"
#include "core/sieve_geometry.h"
#include "core/wideint.h"
#include "kernels/kernel_table.h"
#include "kernels/tf_kernels.h"

using u128 = unsigned __int128;

inline u128 u128_of(int96 a) { return (u128{a.d2} << 64) | (uint64_t{a.d1} << 32) | a.d0; }
inline int96 int96_of(u128 v) {
  return {static_cast<unsigned int>(v), static_cast<unsigned int>(v >> 32), static_cast<unsigned int>(v >> 64)};
}
inline u128 pow2_u128(int e) { return u128{1} << e; }

inline std::string hex128(u128 v) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[static_cast<int>(v & 15)]);
    v >>= 4;
  } while (v != 0);
  return "0x" + s;
}

inline void mpz_set_u128(mpz_t z, u128 v) {
  uint64_t w[2] = {static_cast<uint64_t>(v), static_cast<uint64_t>(v >> 64)};
  mpz_import(z, 2, -1, sizeof(uint64_t), 0, 0, w);
}
// z must be below 2^128.
inline u128 u128_of_mpz(const mpz_t z) {
  uint64_t w[2] = {0, 0};
  size_t count = 0;
  mpz_export(w, &count, -1, sizeof(uint64_t), 0, 0, z);
  return (u128{w[1]} << 64) | w[0];
}

// 2^exponent mod q by GMP.
inline u128 gmp_pow2_mod(unsigned int exponent, u128 q) {
  mpz_t base, e, m, r;
  mpz_inits(base, e, m, r, nullptr);
  mpz_set_ui(base, 2);
  mpz_set_ui(e, exponent);
  mpz_set_u128(m, q);
  mpz_powm(r, base, e, m);
  u128 result = u128_of_mpz(r);
  mpz_clears(base, e, m, r, nullptr);
  return result;
}

// Random words and values with a bias towards edge patterns.
struct edge_random {
  std::mt19937_64 rng;
  explicit edge_random(uint64_t seed) : rng(seed) {}

  uint64_t below(uint64_t n) { return rng() % n; }
  uint32_t word() {
    switch (below(10)) {
      case 0: return 0u;
      case 1: return 1u;
      case 2: return 0x7FFFFFFFu;
      case 3: return 0x80000000u;
      case 4: return 0xFFFFFFFFu;
      case 5: {  // a run of ones
        unsigned int len = 1 + static_cast<unsigned int>(below(31));
        unsigned int pos = static_cast<unsigned int>(below(33 - len));
        return static_cast<uint32_t>(((uint64_t{1} << len) - 1) << pos);
      }
      default: return static_cast<uint32_t>(rng());
    }
  }
  u128 value128() { return (u128{word()} << 96) | (u128{word()} << 64) | (u128{word()} << 32) | word(); }
  u128 value96() { return value128() & (pow2_u128(96) - 1); }
  // A value with exactly `bits` significant bits (bits >= 1), edge-biased below the top.
  u128 with_bits(int bits) {
    u128 v = value128() & (pow2_u128(bits) - 1);
    return v | pow2_u128(bits - 1);
  }
  // An odd q with 2^lo_bits < q < 2^hi_bits, often right at either end.
  u128 odd_between(int lo_bits, int hi_bits) {
    u128 lo = pow2_u128(lo_bits), hi = pow2_u128(hi_bits);
    u128 q;
    switch (below(8)) {
      case 0: q = lo + 1 + 2 * below(1u << 20); break;
      case 1: q = hi - 1 - 2 * below(1u << 20); break;
      case 2: q = hi - 1 - (value128() & (pow2_u128(hi_bits > 40 ? hi_bits - 40 : 1) - 1)); break;
      default: q = with_bits(lo_bits + 1 + static_cast<int>(below(static_cast<uint64_t>(hi_bits - lo_bits))));
    }
    q |= 1;
    if (q <= lo) q = lo + 1;
    if (q >= hi) q = hi - 1;
    return q;
  }
  // An exponent in [100003, 4294967291], often an edge bit pattern.
  unsigned int exponent() {
    static const unsigned int edges[] = {100003u,     100019u,     0x80000001u, 0xFFFFFFFBu,        0x7FFFFFFFu,
                                         0xAAAAAAABu, 66362159u,   0x3FFFFFu,   0x1FFFFu + 100000u, 0xFFFF0001u,
                                         0xC0000003u, 3321933971u, 0x8000FFFFu};
    if (below(3) == 0) return edges[below(sizeof edges / sizeof edges[0])];
    uint64_t v;
    if (below(2) == 0) {
      v = word();
    } else {
      int bits = 17 + static_cast<int>(below(16));
      v = (rng() & ((uint64_t{1} << bits) - 1)) | (uint64_t{1} << (bits - 1));
    }
    if (v < 100003u) v += 100003u;
    if (v > 4294967291u) v = 4294967291u - (v & 0xFF);
    return static_cast<unsigned int>(v);
  }
};

// One line of the known-factor table: q = 2 * k * exponent + 1 divides 2^exponent - 1,
// 2^bit_level <= q < 2^(bit_level + 1).
struct known_factor {
  unsigned int exponent;
  int bit_level;
  uint64_t k;
};
std::vector<known_factor> read_known_factors();

// The launches with known factors: a CPU-sieve kernel's table of two blocks, a
// GPU-sieve kernel's sieve of two blocks of 8192 bits; the candidates are
// k_origin + offset * CLASS_MODULUS for the table's offsets or the sieve's set bits.
constexpr unsigned int kTableBlocks = 2;
constexpr unsigned int kTableSize = kTableBlocks * THREADS_PER_BLOCK;
constexpr unsigned int kBitsPerBlock = 8192;
constexpr unsigned int kSieveBlocks = 2;
constexpr unsigned int kSieveBits = kBitsPerBlock * kSieveBlocks;
constexpr uint64_t kModulus = static_cast<unsigned int>(CLASS_MODULUS);
// The offset of a table's factor: the others are distinct and above it.
constexpr unsigned int kTableFactorOffset = 3000;

// The known factors that kernel `id`'s range takes as a stage of one bit level, with
// room for a sieve's candidates below their k.
inline std::vector<known_factor> known_factors_for(int id) {
  const kernel_info* info = kernel_info_of(id);
  std::vector<known_factor> mine;
  for (const known_factor& f : read_known_factors())
    if (kernel_range_allows(info, f.bit_level, f.bit_level + 1) == 1 && f.bit_level >= info->bit_min_floor &&
        f.k >= uint64_t{kSieveBits + 1} * kModulus)
      mine.push_back(f);
  return mine;
}

// A table of kTableSize distinct offsets: kTableFactorOffset at each of `factor_positions`,
// kTableFactorOffset + 1 + i at every other place i. With k_origin
// f.k - kTableFactorOffset * kModulus the factor's k sits at those places.
inline std::vector<unsigned int> table_with_factor_at(const std::vector<unsigned int>& factor_positions) {
  std::vector<unsigned int> table(kTableSize);
  for (unsigned int i = 0; i < kTableSize; i++) table[i] = kTableFactorOffset + 1 + i;
  for (unsigned int p : factor_positions) table[p] = kTableFactorOffset;
  return table;
}

// kSieveBits of random sieve words with about a quarter of the bits set: too many
// survivors for a block's list in one round.
inline std::vector<unsigned int> random_sieve_words(std::mt19937& random) {
  std::vector<unsigned int> words(kSieveBits / 32);
  for (auto& w : words) w = random() & random();
  return words;
}

// The positions of the set bits of sieve `words`, in order.
inline std::vector<uint64_t> set_bits_of(const std::vector<unsigned int>& words) {
  std::vector<uint64_t> set;
  for (unsigned int b = 0; b < words.size() * 32; b++)
    if ((words[b / 32] >> (b % 32)) & 1u) set.push_back(b);
  return set;
}

// The arguments of a launch for f's exponent and bit level from k_origin on, results
// into `d_results`, no witness region.
inline tf_kernel_args kernel_args_for(const known_factor& f, uint64_t k_origin, unsigned int* d_results) {
  tf_kernel_args args{};
  args.exponent = f.exponent;
  args.k_origin = k_origin;
  args.bit_min = f.bit_level;
  args.d_results = d_results;
  compute_start_power(f.exponent, f.bit_level, &args.low_bits, &args.start_power_exp);
  return args;
}
