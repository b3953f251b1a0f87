// Re-check of reported factors: plain multi-word arithmetic, deliberately unlike the
// kernels' Barrett reduction so that the two cannot share a fault.
#include "core/factor_check.h"

#include <cstdint>

namespace {

constexpr uint128 Q_LIMIT = uint128_make(uint64_t{1} << 63, 0);

// a * b as four 64-bit limbs, least significant first.
void multiply(uint128 a, uint128 b, uint64_t product[4]) {
  const uint128 p00 = uint128_multiply(a.lo, b.lo);
  const uint128 p01 = uint128_multiply(a.lo, b.hi);
  const uint128 p10 = uint128_multiply(a.hi, b.lo);
  const uint128 p11 = uint128_multiply(a.hi, b.hi);
  const uint128 column1 = uint128_from(p00.hi) + uint128_from(p01.lo) + uint128_from(p10.lo);
  const uint128 column2 = uint128_from(column1.hi) + uint128_from(p01.hi) + uint128_from(p10.hi) + uint128_from(p11.lo);
  product[0] = p00.lo;
  product[1] = column1.lo;
  product[2] = column2.lo;
  product[3] = p11.hi + column2.hi;
}

}  // namespace

// Long division of the product by q. Where the compiler has a 128-bit integer, 32 bits at
// a time by its division while the remainder leaves room for them (q < 2^96); else, and
// for larger q, one bit at a time.
uint128 factor_check_multiply_mod(uint128 a, uint128 b, uint128 q) {
  uint64_t product[4];
  multiply(a, b, product);
#if defined(__SIZEOF_INT128__)
  if (q.hi < (uint64_t{1} << 32)) {
    using native = unsigned __int128;
    const native modulus = (static_cast<native>(q.hi) << 64) | q.lo;
    native r = 0;
    for (int digit = 7; digit >= 0; --digit) {
      const uint64_t word = static_cast<uint32_t>(product[digit / 2] >> (32 * (digit % 2)));
      r = ((r << 32) | word) % modulus;  // r < q < 2^96
    }
    return uint128_make(static_cast<uint64_t>(r >> 64), static_cast<uint64_t>(r));
  }
#endif
  uint128 remainder = uint128_from(0);
  for (int limb = 3; limb >= 0; --limb) {
    for (int bit = 63; bit >= 0; --bit) {
      remainder = (remainder << 1) | uint128_from((product[limb] >> bit) & 1);  // < 2q <= 2^128
      if (remainder >= q) remainder = remainder - q;
    }
  }
  return remainder;
}

uint128 factor_check_pow2_mod(unsigned int exponent, uint128 q) {
  const uint128 one = uint128_from(1);
  if (q <= one || q >= Q_LIMIT) return uint128_from(0);
  uint128 x = one;
  for (int bit = 31; bit >= 0; --bit) {
    x = factor_check_multiply_mod(x, x, q);
    if ((exponent >> bit) & 1) {
      x = x << 1;
      if (x >= q) x = x - q;
    }
  }
  return x;
}

int factor_is_genuine(unsigned int exponent, uint128 q) {
  const uint128 one = uint128_from(1);
  if (exponent == 0 || q <= one || q >= Q_LIMIT) return 0;
  if (uint128_remainder(q - one, 2 * uint64_t{exponent}) != 0) return 0;
  const unsigned int residue8 = static_cast<unsigned int>(q.lo & 7);
  if (residue8 != 1 && residue8 != 7) return 0;
  return factor_check_pow2_mod(exponent, q) == one ? 1 : 0;
}

int factor_is_genuine(unsigned int exponent, int96 q) {
  return factor_is_genuine(exponent, uint128_make(q.d2, (uint64_t{q.d1} << 32) | q.d0));
}

int factor_is_genuine(unsigned int exponent, int72 q) {
  const int192 words = int192_from_int72(q);
  return factor_is_genuine(exponent, uint128_make(words.d2, (uint64_t{words.d1} << 32) | words.d0));
}
