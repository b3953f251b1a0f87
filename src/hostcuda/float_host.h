// Single-precision device intrinsics with explicit rounding for the host build,
// bit-exact with the GPU. The host build compiles with -ffp-contract=off and runs in
// round-to-nearest mode, so the _rn operations are the plain IEEE operations; the
// _rz conversions and float-to-integer roundings are computed exactly on integers and
// do not depend on the current rounding mode. Float-to-integer conversions saturate
// like the GPU's (NaN gives 0).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline float __fadd_rn(float a, float b) { return a + b; }
inline float __fsub_rn(float a, float b) { return a - b; }
inline float __fmul_rn(float a, float b) { return a * b; }
inline float __fdiv_rn(float a, float b) { return a / b; }
inline float __frcp_rn(float a) { return 1.0f / a; }
inline float __fsqrt_rn(float a) { return std::sqrt(a); }
// a * b + c with one rounding. Not std::fma(float): MinGW-w64's rounds twice. The
// product is exact in double, the sum exact as s + err (two-sum); s rounds to the
// same float as s + err unless s is halfway between two floats, where err decides.
inline float __fmaf_rn(float a, float b, float c) {
  const double product = static_cast<double>(a) * b;
  const double s = product + c;
  const double product_part = s - c;
  const double err = (product - product_part) + (c - (s - product_part));
  const float rounded = static_cast<float>(s);
  if (err == 0 || !std::isfinite(s) || static_cast<double>(rounded) == s) return rounded;
  const float other = std::nextafter(rounded, s > rounded ? INFINITY : -INFINITY);
  if ((static_cast<double>(rounded) + static_cast<double>(other)) / 2 != s) return rounded;
  // s is the midpoint: the exact value lies on err's side of it.
  return (err > 0) == (other > rounded) ? other : rounded;
}

inline unsigned int __float_as_uint(float x) {
  unsigned int u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
inline float __uint_as_float(unsigned int u) {
  float x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}
inline int __float_as_int(float x) { return static_cast<int>(__float_as_uint(x)); }
inline float __int_as_float(int i) { return __uint_as_float(static_cast<unsigned int>(i)); }

namespace hostcuda {
// u with every bit below its 24 most significant bits cleared: the float of u
// rounded towards zero, as an integer that converts exactly.
inline uint64_t keep_24_significant_bits(uint64_t u) {
  if (u < (uint64_t{1} << 24)) return u;
  int shift = 64 - __builtin_clzll(u) - 24;
  return u & ~((uint64_t{1} << shift) - 1);
}
// Integer nearest to x >= 0, ties to even, for x < 2^32 (exact for every float).
inline uint64_t round_half_even_nonnegative(float x) {
  uint64_t t = static_cast<uint64_t>(x);       // truncates whatever the rounding mode
  float fraction = x - static_cast<float>(t);  // exact: the bits of x below the point
  if (fraction > 0.5f || (fraction == 0.5f && (t & 1))) t++;
  return t;
}
}  // namespace hostcuda

inline unsigned int __float2uint_rz(float x) {
  if (!(x >= 1.0f)) return 0u;  // NaN, negatives and [0, 1)
  if (x >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<unsigned int>(x);
}
inline unsigned int __float2uint_rn(float x) {
  if (!(x > 0.0f)) return 0u;
  if (x >= 4294967296.0f) return 0xFFFFFFFFu;
  uint64_t r = hostcuda::round_half_even_nonnegative(x);
  return r > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(r);
}
inline int __float2int_rz(float x) {
  if (x != x) return 0;
  if (x >= 2147483648.0f) return 0x7FFFFFFF;
  if (x <= -2147483648.0f) return static_cast<int>(0x80000000u);
  return static_cast<int>(x);
}
inline int __float2int_rn(float x) {
  if (x != x) return 0;
  if (x >= 2147483648.0f) return 0x7FFFFFFF;
  if (x <= -2147483648.0f) return static_cast<int>(0x80000000u);
  uint64_t magnitude = hostcuda::round_half_even_nonnegative(std::fabs(x));
  if (x < 0) return magnitude >= 0x80000000u ? static_cast<int>(0x80000000u) : -static_cast<int>(magnitude);
  return magnitude > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(magnitude);
}

inline float __uint2float_rn(unsigned int u) { return static_cast<float>(u); }
inline float __uint2float_rz(unsigned int u) { return static_cast<float>(hostcuda::keep_24_significant_bits(u)); }
inline float __int2float_rn(int i) { return static_cast<float>(i); }
inline float __int2float_rz(int i) {
  uint64_t magnitude = i < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(i)) : static_cast<uint64_t>(i);
  float f = static_cast<float>(hostcuda::keep_24_significant_bits(magnitude));
  return i < 0 ? -f : f;
}
inline float __ull2float_rn(unsigned long long u) { return static_cast<float>(u); }
inline float __ull2float_rz(unsigned long long u) { return static_cast<float>(hostcuda::keep_24_significant_bits(u)); }
