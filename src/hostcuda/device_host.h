// Device-code keywords, built-in indices, block barriers and shared memory for the
// host build. Kernels compiled by g++ see the same names as under nvcc; the block
// runner (block_runner.cpp) sets the indices and switches threads at the barriers.
#pragma once

#include <cstdint>

#include "hostcuda/runtime.h"

#define __global__
#define __device__
#define __host__
#define __forceinline__ inline __attribute__((always_inline))
// Static shared memory: one copy per worker thread, which runs one block at a time.
#define __shared__ static thread_local
#define __constant__
#define __align__(n) alignas(n)

// Indices of the running kernel thread; the block runner sets them before it runs
// (or resumes) each thread of a block.
extern thread_local uint3 threadIdx;
extern thread_local uint3 blockIdx;
extern thread_local dim3 blockDim;
extern thread_local dim3 gridDim;

// Block barrier: returns once every thread of the block has reached it.
void __syncthreads();
// Barriers that also combine one predicate per thread over the block.
int __syncthreads_count(int predicate);
int __syncthreads_and(int predicate);
int __syncthreads_or(int predicate);

// Memory fences: the host's own fences are strong enough for every scope.
inline void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_block() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

namespace hostcuda {
// Dynamic shared memory of the block running on this worker (16-byte aligned,
// at least as large as the launch asked for).
extern thread_local unsigned char* dynamic_shared_memory;
// Bytes of dynamic shared memory the running launch asked for.
extern thread_local unsigned int dynamic_shared_size;
// The running block's launch: a number no other launch of the process has (never 0).
// Host-only state a kernel's block-loop form carries from block to block is tied to it.
extern thread_local uint64_t launch_serial;
// Blocks of the running launch that this worker runs right after the running block, in
// order, each the next in blockIdx (linear index); 0 where that is not known (check modes).
extern thread_local uint64_t blocks_next_on_worker;
}  // namespace hostcuda

// Dynamic shared memory of the launch, as an array of T.
template <typename T>
inline T* dynamic_shared() {
  return reinterpret_cast<T*>(hostcuda::dynamic_shared_memory);
}

// Size in bytes of the launch's dynamic shared memory.
inline unsigned int dynamic_shared_bytes() { return hostcuda::dynamic_shared_size; }

#include "hostcuda/atomics_host.h"
#include "hostcuda/float_host.h"
#include "hostcuda/intrinsics_host.h"
