// Portability header for device code: CUDA keywords, built-in indices, barriers,
// atomics and intrinsics. Under nvcc these are CUDA's own; in the host build they
// come from the host runtime. Kernels include this and nothing else build-specific.
#pragma once

#include "core/cuda.h"
#include "core/launch_geometry.h"

#if defined(__CUDACC__)
#define ZORFEL_DEVICE_INLINE __device__ __forceinline__
#define ZORFEL_HD_INLINE __host__ __device__ __forceinline__
// Dynamic shared memory of the launch, as an array of T.
template <typename T>
__device__ __forceinline__ T* dynamic_shared() {
  extern __shared__ __align__(16) unsigned char zorfel_dynamic_shared_bytes[];
  return reinterpret_cast<T*>(zorfel_dynamic_shared_bytes);
}
// Size in bytes of the launch's dynamic shared memory.
__device__ __forceinline__ unsigned int dynamic_shared_bytes() {
  unsigned int bytes;
  asm("mov.u32 %0, %%dynamic_smem_size;" : "=r"(bytes));
  return bytes;
}
#elif defined(ZORFEL_CUDA_BUILD)
// Host code of the CUDA build compiled by the host compiler: cuda_runtime.h supplies
// the keywords; device-only helpers are never called here.
#define ZORFEL_DEVICE_INLINE inline
#define ZORFEL_HD_INLINE inline
#else
#include "core/compiler.h"
#include "hostcuda/device_host.h"
#define ZORFEL_DEVICE_INLINE ZORFEL_FORCE_INLINE
#define ZORFEL_HD_INLINE ZORFEL_FORCE_INLINE
#endif

// Launch bounds of the kernels (nvcc only): the register budget each kernel is built for.
#if defined(__CUDACC__)
// Candidate tests of the CPU sieve: THREADS_PER_BLOCK threads, the allocator free.
#define ZORFEL_KERNEL_BOUNDS __launch_bounds__(THREADS_PER_BLOCK)
// Candidate tests of the GPU sieve: two resident blocks, so the survivor listing of one
// block overlaps the exponent loops of the other.
#define GS_TEST_KERNEL_BOUNDS __launch_bounds__(THREADS_PER_BLOCK, 2)
// The sieve kernels: six resident blocks of THREADS_PER_BLOCK threads share the
// multiprocessor's 65536 registers (the allocator rounds each thread's share down to a
// multiple of 8). Turing keeps at most 1024 threads on a multiprocessor, so there the
// most is four blocks.
#if defined(__CUDA_ARCH__) && __CUDA_ARCH__ == 750
#define GS_KERNEL_BOUNDS __launch_bounds__(THREADS_PER_BLOCK, 4)
#else
#define GS_KERNEL_BOUNDS __launch_bounds__(THREADS_PER_BLOCK, 6)
#endif
// Full unrolling of short per-thread loops, so their arrays stay in registers.
#define ZORFEL_UNROLL _Pragma("unroll")
#else
#define ZORFEL_KERNEL_BOUNDS
#define GS_TEST_KERNEL_BOUNDS
#define GS_KERNEL_BOUNDS
#define ZORFEL_UNROLL _Pragma("GCC unroll 8")
#endif
