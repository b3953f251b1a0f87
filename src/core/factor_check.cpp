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

// (high:next) mod v for (high:next) < v * 2^64, with v normalized (top bit set): the
// quotient digit from the top limbs by one narrow division, exact after at most two
// corrections because v has only the two limbs the correction looks at.
uint128 remainder_step(uint128 high, uint64_t next, uint128 v) {
  uint64_t digit = ~uint64_t{0};
  uint128 rest = uint128_from(0);  // (high.hi:high.lo) - digit * v.hi, when below 2^64
  bool rest_fits = true;
  if (high.hi < v.hi) {
    const uint64_division top = uint128_divide_narrow(high, v.hi);
    digit = top.quotient;
    rest = uint128_from(top.remainder);
  } else {  // high.hi == v.hi: the digit is 2^64 - 1 or 2^64 - 2
    rest = uint128_from(high.lo) + uint128_from(v.hi);
    rest_fits = rest.hi == 0;
  }
  while (rest_fits && uint128_multiply(digit, v.lo) > uint128_make(rest.lo, next)) {
    digit--;
    rest = rest + uint128_from(v.hi);
    rest_fits = rest.hi == 0;
  }
  // The remainder is below v < 2^128, so it comes out exact modulo 2^128.
  return uint128_make(high.lo, next) - uint128_make(digit * v.hi, 0) - uint128_multiply(digit, v.lo);
}

}  // namespace

// Long division of the product by q, 64 bits at a time (Knuth's algorithm D): with q below
// 2^64 by narrow divisions, else with q shifted so that its top bit is set, one quotient
// digit per limb.
uint128 factor_check_multiply_mod_portable(uint128 a, uint128 b, uint128 q) {
  uint64_t product[4];
  multiply(a, b, product);
  if (q.hi == 0) {
    uint64_t remainder = 0;
    for (int limb = 3; limb >= 0; --limb) {
      if (remainder == 0 && product[limb] < q.lo)
        remainder = product[limb];  // nothing to divide
      else
        remainder = uint128_divide_narrow(uint128_make(remainder, product[limb]), q.lo).remainder;
    }
    return uint128_from(remainder);
  }
  const unsigned int shift = static_cast<unsigned int>(count_leading_zeros64(q.hi));
  const uint128 v = q << shift;
  // The product shifted as q was: five limbs, the top two below v (the product is below
  // 2^256 <= q * 2^192).
  uint64_t u[5];
  u[4] = shift == 0 ? 0 : product[3] >> (64 - shift);
  for (int limb = 3; limb >= 0; --limb)
    u[limb] = (product[limb] << shift) | (shift == 0 || limb == 0 ? 0 : product[limb - 1] >> (64 - shift));
  uint128 remainder = uint128_make(u[4], u[3]);
  for (int limb = 2; limb >= 0; --limb) remainder = remainder_step(remainder, u[limb], v);
  return remainder >> shift;
}

// Where the compiler has a 128-bit integer and 2^64 <= q < 2^96, 32 bits at a time by its
// division, about 1.6 times as fast there as the portable long division (which is the
// faster below 2^64 and above 2^96).
uint128 factor_check_multiply_mod(uint128 a, uint128 b, uint128 q) {
#if defined(__SIZEOF_INT128__)
  if (q.hi != 0 && q.hi < (uint64_t{1} << 32)) {
    uint64_t product[4];
    multiply(a, b, product);
    __extension__ typedef unsigned __int128 native;  // __extension__: GCC and Clang, no pedantic warning
    const native modulus = (static_cast<native>(q.hi) << 64) | q.lo;
    native r = 0;
    for (int digit = 7; digit >= 0; --digit) {
      const uint64_t word = static_cast<uint32_t>(product[digit / 2] >> (32 * (digit % 2)));
      r = ((r << 32) | word) % modulus;  // r < q < 2^96
    }
    return uint128_make(static_cast<uint64_t>(r >> 64), static_cast<uint64_t>(r));
  }
#endif
  return factor_check_multiply_mod_portable(a, b, q);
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
