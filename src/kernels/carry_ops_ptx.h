// PTX versions of the carry-chain primitives (device pass only; see carry_ops.h).
// Each wraps one instruction; the carry travels in CC between consecutive calls.
#pragma once

__device__ __forceinline__ unsigned int add_cc(carry_flag&, unsigned int a, unsigned int b) {
  unsigned int r;
  asm volatile("add.cc.u32 %0, %1, %2;" : "=r"(r) : "r"(a), "r"(b));
  return r;
}
__device__ __forceinline__ unsigned int addc_cc(carry_flag&, unsigned int a, unsigned int b) {
  unsigned int r;
  asm volatile("addc.cc.u32 %0, %1, %2;" : "=r"(r) : "r"(a), "r"(b));
  return r;
}
__device__ __forceinline__ unsigned int addc(carry_flag&, unsigned int a, unsigned int b) {
  unsigned int r;
  asm volatile("addc.u32 %0, %1, %2;" : "=r"(r) : "r"(a), "r"(b));
  return r;
}
__device__ __forceinline__ unsigned int sub_cc(carry_flag&, unsigned int a, unsigned int b) {
  unsigned int r;
  asm volatile("sub.cc.u32 %0, %1, %2;" : "=r"(r) : "r"(a), "r"(b));
  return r;
}
__device__ __forceinline__ unsigned int subc_cc(carry_flag&, unsigned int a, unsigned int b) {
  unsigned int r;
  asm volatile("subc.cc.u32 %0, %1, %2;" : "=r"(r) : "r"(a), "r"(b));
  return r;
}
__device__ __forceinline__ unsigned int subc(carry_flag&, unsigned int a, unsigned int b) {
  unsigned int r;
  asm volatile("subc.u32 %0, %1, %2;" : "=r"(r) : "r"(a), "r"(b));
  return r;
}
// lo(a*b) + c, carry out.
__device__ __forceinline__ unsigned int mad_lo_cc(carry_flag&, unsigned int a, unsigned int b, unsigned int c) {
  unsigned int r;
  asm volatile("mad.lo.cc.u32 %0, %1, %2, %3;" : "=r"(r) : "r"(a), "r"(b), "r"(c));
  return r;
}
// lo(a*b) + c + carry in, carry out.
__device__ __forceinline__ unsigned int madc_lo_cc(carry_flag&, unsigned int a, unsigned int b, unsigned int c) {
  unsigned int r;
  asm volatile("madc.lo.cc.u32 %0, %1, %2, %3;" : "=r"(r) : "r"(a), "r"(b), "r"(c));
  return r;
}
// lo(a*b) + c + carry in.
__device__ __forceinline__ unsigned int madc_lo(carry_flag&, unsigned int a, unsigned int b, unsigned int c) {
  unsigned int r;
  asm volatile("madc.lo.u32 %0, %1, %2, %3;" : "=r"(r) : "r"(a), "r"(b), "r"(c));
  return r;
}
// hi(a*b) + c, carry out.
__device__ __forceinline__ unsigned int mad_hi_cc(carry_flag&, unsigned int a, unsigned int b, unsigned int c) {
  unsigned int r;
  asm volatile("mad.hi.cc.u32 %0, %1, %2, %3;" : "=r"(r) : "r"(a), "r"(b), "r"(c));
  return r;
}
// hi(a*b) + c + carry in, carry out.
__device__ __forceinline__ unsigned int madc_hi_cc(carry_flag&, unsigned int a, unsigned int b, unsigned int c) {
  unsigned int r;
  asm volatile("madc.hi.cc.u32 %0, %1, %2, %3;" : "=r"(r) : "r"(a), "r"(b), "r"(c));
  return r;
}
// hi(a*b) + c + carry in.
__device__ __forceinline__ unsigned int madc_hi(carry_flag&, unsigned int a, unsigned int b, unsigned int c) {
  unsigned int r;
  asm volatile("madc.hi.u32 %0, %1, %2, %3;" : "=r"(r) : "r"(a), "r"(b), "r"(c));
  return r;
}

// Bits 32..63 of (hi:lo) << n, 0 <= n <= 31.
__device__ __forceinline__ unsigned int shl_funnel(unsigned int lo, unsigned int hi, unsigned int n) {
  return __funnelshift_l(lo, hi, n);
}
// Bits 0..31 of (hi:lo) >> n, 0 <= n <= 31.
__device__ __forceinline__ unsigned int shr_funnel(unsigned int lo, unsigned int hi, unsigned int n) {
  return __funnelshift_r(lo, hi, n);
}
