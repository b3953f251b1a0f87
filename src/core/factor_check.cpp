// Re-check of reported factors: plain multi-word arithmetic, deliberately unlike the
// kernels' Barrett reduction so that the two cannot share a fault.
#include "core/factor_check.h"

#include <cstdint>

namespace {

using u128 = unsigned __int128;

constexpr u128 Q_LIMIT = static_cast<u128>(1) << 127;

uint64_t low(u128 x) { return static_cast<uint64_t>(x); }
uint64_t high(u128 x) { return static_cast<uint64_t>(x >> 64); }

// a * b as four 64-bit limbs, least significant first.
void multiply(u128 a, u128 b, uint64_t product[4]) {
  u128 p00 = static_cast<u128>(low(a)) * low(b);
  u128 p01 = static_cast<u128>(low(a)) * high(b);
  u128 p10 = static_cast<u128>(high(a)) * low(b);
  u128 p11 = static_cast<u128>(high(a)) * high(b);
  u128 column1 = static_cast<u128>(high(p00)) + low(p01) + low(p10);
  u128 column2 = static_cast<u128>(high(column1)) + high(p01) + high(p10) + low(p11);
  product[0] = low(p00);
  product[1] = low(column1);
  product[2] = low(column2);
  product[3] = high(p11) + high(column2);
}

constexpr u128 DIGIT_DIVISION_LIMIT = static_cast<u128>(1) << 96;

}  // namespace

// Long division of the product by q: 32 bits at a time by the compiler's 128-bit
// division while the remainder leaves room for them (q < 2^96), else one bit at a time.
u128 factor_check_multiply_mod(u128 a, u128 b, u128 q) {
  uint64_t product[4];
  multiply(a, b, product);
  u128 remainder = 0;
  if (q < DIGIT_DIVISION_LIMIT) {
    for (int digit = 7; digit >= 0; --digit) {
      const uint64_t word = static_cast<uint32_t>(product[digit / 2] >> (32 * (digit % 2)));
      remainder = ((remainder << 32) | word) % q;  // remainder < q < 2^96
    }
    return remainder;
  }
  for (int limb = 3; limb >= 0; --limb) {
    for (int bit = 63; bit >= 0; --bit) {
      remainder = (remainder << 1) | ((product[limb] >> bit) & 1);  // < 2q <= 2^128
      if (remainder >= q) remainder -= q;
    }
  }
  return remainder;
}

u128 factor_check_pow2_mod(unsigned int exponent, u128 q) {
  if (q <= 1 || q >= Q_LIMIT) return 0;
  u128 x = 1;
  for (int bit = 31; bit >= 0; --bit) {
    x = factor_check_multiply_mod(x, x, q);
    if ((exponent >> bit) & 1) {
      x <<= 1;
      if (x >= q) x -= q;
    }
  }
  return x;
}

int factor_is_genuine(unsigned int exponent, u128 q) {
  if (exponent == 0 || q <= 1 || q >= Q_LIMIT) return 0;
  if ((q - 1) % (2 * static_cast<u128>(exponent)) != 0) return 0;
  unsigned int residue8 = static_cast<unsigned int>(q % 8);
  if (residue8 != 1 && residue8 != 7) return 0;
  return factor_check_pow2_mod(exponent, q) == 1 ? 1 : 0;
}

int factor_is_genuine(unsigned int exponent, int96 q) {
  u128 value = (static_cast<u128>(q.d2) << 64) | (static_cast<u128>(q.d1) << 32) | q.d0;
  return factor_is_genuine(exponent, value);
}

int factor_is_genuine(unsigned int exponent, int72 q) {
  int192 words = int192_from_int72(q);
  u128 value = (static_cast<u128>(words.d2) << 64) | (static_cast<u128>(words.d1) << 32) | words.d0;
  return factor_is_genuine(exponent, value);
}
