// Kernel intrinsics on the GPU and in the host build (see kernel_intrinsics.h).
#pragma once

// Forwards each name to the CUDA intrinsic of the same operation, so that rounding is fixed by the
// call and not by compiler settings.
ZORFEL_HD_INLINE unsigned int mulhi32(unsigned int a, unsigned int b) { return __umulhi(a, b); }
ZORFEL_HD_INLINE float fmul_rn(float a, float b) { return __fmul_rn(a, b); }
ZORFEL_HD_INLINE float fdiv_rn(float a, float b) { return __fdiv_rn(a, b); }
ZORFEL_HD_INLINE float u64_to_float_rn(uint64_t x) { return __ull2float_rn(x); }
ZORFEL_HD_INLINE float u64_to_float_rz(uint64_t x) { return __ull2float_rz(x); }
ZORFEL_HD_INLINE unsigned int float_to_u32_rz(float x) { return __float2uint_rz(x); }
ZORFEL_HD_INLINE float bits_as_float(unsigned int u) { return __uint_as_float(u); }
ZORFEL_HD_INLINE unsigned int float_bits(float x) { return __float_as_uint(x); }
// Gives 32 for x = 0, which bit_length96 relies on to return 0 for q = 0.
ZORFEL_HD_INLINE int leading_zeros32(unsigned int x) { return __clz(x); }
