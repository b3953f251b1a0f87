// A 128-bit unsigned integer of our own for the host code of both builds: the factor
// check, the checkpoint's factor list, the self-test's expected factor and the result
// slots. `unsigned __int128` is a GCC and Clang extension that MSVC, the CUDA build's
// host compiler on Windows, does not have. Plain 64-bit words, portable C++; none of
// these is on a hot path.
#pragma once

#include <cstdint>

struct uint128 {
  uint64_t lo;
  uint64_t hi;
};

constexpr uint128 uint128_from(uint64_t x) { return {x, 0}; }
constexpr uint128 uint128_make(uint64_t hi, uint64_t lo) { return {lo, hi}; }

constexpr bool operator==(uint128 a, uint128 b) { return a.lo == b.lo && a.hi == b.hi; }
constexpr bool operator!=(uint128 a, uint128 b) { return !(a == b); }
constexpr bool operator<(uint128 a, uint128 b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
constexpr bool operator>(uint128 a, uint128 b) { return b < a; }
constexpr bool operator<=(uint128 a, uint128 b) { return !(b < a); }
constexpr bool operator>=(uint128 a, uint128 b) { return !(a < b); }

// Sums and differences modulo 2^128.
constexpr uint128 operator+(uint128 a, uint128 b) {
  return {a.lo + b.lo, a.hi + b.hi + (a.lo + b.lo < a.lo ? 1u : 0u)};
}
constexpr uint128 operator-(uint128 a, uint128 b) { return {a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo ? 1u : 0u)}; }

constexpr uint128 operator|(uint128 a, uint128 b) { return {a.lo | b.lo, a.hi | b.hi}; }
constexpr uint128 operator&(uint128 a, uint128 b) { return {a.lo & b.lo, a.hi & b.hi}; }

// Shifts by 0..127 bits.
constexpr uint128 operator<<(uint128 a, unsigned int n) {
  return n == 0 ? a : n < 64 ? uint128{a.lo << n, (a.hi << n) | (a.lo >> (64 - n))} : uint128{0, a.lo << (n - 64)};
}
constexpr uint128 operator>>(uint128 a, unsigned int n) {
  return n == 0 ? a : n < 64 ? uint128{(a.lo >> n) | (a.hi << (64 - n)), a.hi >> n} : uint128{a.hi >> (n - 64), 0};
}

// The whole product a * b.
constexpr uint128 uint128_multiply(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);  // < 3 * 2^32
  return {(middle << 32) | (p00 & 0xFFFFFFFFu), p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32)};
}

// a * b modulo 2^128.
constexpr uint128 operator*(uint128 a, uint64_t b) {
  const uint128 low = uint128_multiply(a.lo, b);
  return {low.lo, low.hi + a.hi * b};
}

// a mod m by long division, a bit at a time. Precondition: 0 < m < 2^63.
constexpr uint64_t uint128_remainder(uint128 a, uint64_t m) {
  uint64_t remainder = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const uint64_t word = bit >= 64 ? a.hi : a.lo;
    remainder = (remainder << 1) | ((word >> (bit & 63)) & 1);  // < 2m < 2^64
    if (remainder >= m) remainder -= m;
  }
  return remainder;
}
