// What the host code takes from the compiler beyond standard C++: printf-format checks,
// branch hints, forced inlining and bit counts, in one form for GCC and Clang (host build,
// MinGW-w64, nvcc's host pass on Linux) and one for MSVC (the CUDA build's host compiler
// on Windows, cl.exe). Only this file asks which compiler it is.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>

// MSVC checks printf formats only through its SAL annotations: no attribute.
#define ZORFEL_PRINTF_FORMAT(format_index, first_argument)
#define ZORFEL_LIKELY(condition) (condition)
#define ZORFEL_UNLIKELY(condition) (condition)
#define ZORFEL_FORCE_INLINE __forceinline

// Leading zero bits of `x`. Precondition: x != 0.
inline int count_leading_zeros32(uint32_t x) {
  unsigned long index;
  _BitScanReverse(&index, x);
  return 31 - static_cast<int>(index);
}
inline int count_leading_zeros64(uint64_t x) {
  unsigned long index;
  _BitScanReverse64(&index, x);
  return 63 - static_cast<int>(index);
}
// One bits of `x`, without the POPCNT instruction (not every x86-64 CPU has it).
inline int count_one_bits32(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  return static_cast<int>((((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}
#else
// MinGW-w64's stdio is its own C99 one (not msvcrt's), whose formats are GNU's.
#if defined(__MINGW32__)
#define ZORFEL_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define ZORFEL_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#endif
#define ZORFEL_LIKELY(condition) __builtin_expect(!!(condition), 1)
#define ZORFEL_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#define ZORFEL_FORCE_INLINE inline __attribute__((always_inline))

// Leading zero bits of `x`. Precondition: x != 0.
inline int count_leading_zeros32(uint32_t x) { return __builtin_clz(x); }
inline int count_leading_zeros64(uint64_t x) { return __builtin_clzll(x); }
// One bits of `x`.
inline int count_one_bits32(uint32_t x) { return __builtin_popcount(x); }
#endif
