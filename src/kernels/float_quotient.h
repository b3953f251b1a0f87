// The single-precision quotient estimates of the kernel arithmetic: the factor ft =
// 0.99999970 / f and floor(float(x) * scale). Both backends and barrett_core.h use them.
#pragma once

#include <cstdint>

#include "kernels/kernel_intrinsics.h"
#include "core/device.h"

// Bit pattern of the dividend 0.99999970f of ft.
constexpr unsigned int FT_DIVIDEND_BITS = 0x3F7FFFFBu;

// 2^e as a float, for -126 <= e <= 127.
ZORFEL_HD_INLINE float pow2f(int e) { return bits_as_float(static_cast<unsigned int>(127 + e) << 23); }

// ft = 0.99999970 / f with one correct rounding, f the float of top (rounded to nearest).
ZORFEL_HD_INLINE float quotient_factor(uint64_t top) {
  return fdiv_rn(bits_as_float(FT_DIVIDEND_BITS), u64_to_float_rn(top));
}

// floor(float(x) * scale), both roundings to nearest; x * scale must stay below 2^32.
ZORFEL_HD_INLINE unsigned int float_quotient(uint64_t x, float scale) {
  return float_to_u32_rz(fmul_rn(u64_to_float_rn(x), scale));
}
