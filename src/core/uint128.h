// A 128-bit unsigned integer of our own for the host code of both builds: the factor
// check, the checkpoint's factor list, the self-test's expected factor, the result
// slots and the residue witnesses. `unsigned __int128` is a GCC and Clang extension that MSVC, the CUDA build's
// host compiler on Windows, does not have. Plain 64-bit words, portable C++; none of
// these is on a hot path but the factor check's product modulo q (which the witnesses'
// primality test calls thousands of times a stage).
#pragma once

#include <cstdint>

#include "core/compiler.h"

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

struct uint64_division {
  uint64_t quotient;
  uint64_t remainder;
};

// a / d and a mod d when the quotient fits 64 bits: two 32-bit quotient digits, each
// estimated from the divisor's top half and corrected at most twice (Knuth's algorithm D
// with a normalized divisor). Precondition: a.hi < d (so d > 0).
inline uint64_division uint128_divide_narrow(uint128 a, uint64_t d) {
  constexpr uint64_t HALF = uint64_t{1} << 32;
  const int shift = count_leading_zeros64(d);
  const uint64_t v = d << shift, v1 = v >> 32, v0 = v & 0xFFFFFFFFu;
  const uint128 u = a << static_cast<unsigned int>(shift);  // fits: a < d * 2^64
  const uint64_t u1 = u.lo >> 32, u0 = u.lo & 0xFFFFFFFFu;
  uint64_t q1 = u.hi / v1, rest = u.hi - q1 * v1;
  while (q1 >= HALF || q1 * v0 > ((rest << 32) | u1)) {
    q1--;
    rest += v1;
    if (rest >= HALF) break;
  }
  const uint64_t middle = ((u.hi << 32) | u1) - q1 * v;  // < v: the wrap-around cancels
  uint64_t q0 = middle / v1;
  rest = middle - q0 * v1;
  while (q0 >= HALF || q0 * v0 > ((rest << 32) | u0)) {
    q0--;
    rest += v1;
    if (rest >= HALF) break;
  }
  return {(q1 << 32) | q0, (((middle << 32) | u0) - q0 * v) >> shift};
}

struct uint128_division {
  uint128 quotient;
  uint64_t remainder;
};

// a / d and a mod d. Precondition: d > 0.
inline uint128_division uint128_divide(uint128 a, uint64_t d) {
  const uint64_division low = uint128_divide_narrow(uint128_make(a.hi % d, a.lo), d);
  return {uint128_make(a.hi / d, low.quotient), low.remainder};
}

// a mod m. Precondition: m > 0.
inline uint64_t uint128_remainder(uint128 a, uint64_t m) { return uint128_divide(a, m).remainder; }
