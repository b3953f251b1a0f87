// Portability header for device code: CUDA keywords, built-in indices, barriers,
// atomics and intrinsics. Under nvcc these are CUDA's own; in the host build they
// come from the host runtime. Kernels include this and nothing else build-specific.
#pragma once

#include "main/cuda.h"

#if defined(__CUDACC__)
#define ZORFEL_DEVICE_INLINE __device__ __forceinline__
#define ZORFEL_HD_INLINE __host__ __device__ __forceinline__
// Dynamic shared memory of the launch, as an array of T.
template <typename T>
__device__ __forceinline__ T* dynamic_shared() {
  extern __shared__ __align__(16) unsigned char zorfel_dynamic_shared_bytes[];
  return reinterpret_cast<T*>(zorfel_dynamic_shared_bytes);
}
#elif defined(ZORFEL_CUDA_BUILD)
// Host code of the CUDA build compiled by the host compiler: cuda_runtime.h supplies
// the keywords; device-only helpers are never called here.
#define ZORFEL_DEVICE_INLINE inline
#define ZORFEL_HD_INLINE inline
#else
#include "hostcuda/device_host.h"
#define ZORFEL_DEVICE_INLINE inline __attribute__((always_inline))
#define ZORFEL_HD_INLINE inline __attribute__((always_inline))
#endif
