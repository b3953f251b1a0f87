// Device-code keywords, built-in indices, barriers, atomics and intrinsics for the
// host build. (Provisional version: the full runtime replaces it.)
#pragma once

#include <cstdint>

#include "hostcuda/runtime.h"

#define __global__
#define __device__
#define __host__
#define __forceinline__ inline __attribute__((always_inline))
#define __shared__ static thread_local
#define __align__(n) alignas(n)

extern thread_local uint3 threadIdx;
extern thread_local uint3 blockIdx;
extern thread_local dim3 blockDim;
extern thread_local dim3 gridDim;

void __syncthreads();

namespace hostcuda {
extern thread_local unsigned char* dynamic_shared_memory;
}

template <typename T>
inline T* dynamic_shared() {
  return reinterpret_cast<T*>(hostcuda::dynamic_shared_memory);
}

inline unsigned int atomicInc(unsigned int* address, unsigned int limit) {
  unsigned int old = __atomic_load_n(address, __ATOMIC_RELAXED);
  for (;;) {
    unsigned int next = old >= limit ? 0u : old + 1u;
    if (__atomic_compare_exchange_n(address, &old, next, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) return old;
  }
}
inline unsigned int atomicAdd(unsigned int* address, unsigned int value) {
  return __atomic_fetch_add(address, value, __ATOMIC_ACQ_REL);
}
inline int atomicAdd(int* address, int value) { return __atomic_fetch_add(address, value, __ATOMIC_ACQ_REL); }

inline unsigned int __umulhi(unsigned int a, unsigned int b) {
  return static_cast<unsigned int>((static_cast<uint64_t>(a) * b) >> 32);
}
inline uint64_t __umul64hi(uint64_t a, uint64_t b) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}
inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __clz(unsigned int x) { return x == 0 ? 32 : __builtin_clz(x); }
inline int __ffs(unsigned int x) { return __builtin_ffs(static_cast<int>(x)); }
