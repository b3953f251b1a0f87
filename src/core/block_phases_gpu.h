// The phase helper on the GPU: every thread runs the phases with a barrier between
// them; a per-thread slot is a register. Straight-line code, so that a kernel in
// phases compiles as the same kernel written out by hand.
#pragma once

template <typename T, unsigned N>
struct thread_slot {
  T value;
  __device__ __forceinline__ T& operator[](unsigned) { return value; }
  __device__ __forceinline__ const T& operator[](unsigned) const { return value; }
};

template <typename PerThread, typename BlockLoop>
__device__ __forceinline__ PerThread with_block_loop(PerThread per_thread, BlockLoop) {
  return per_thread;
}

template <typename First, typename... Rest>
__device__ __forceinline__ void block_phases(First&& first, Rest&&... rest) {
  const unsigned t = threadIdx.x;
  first(t);
  ((__syncthreads(), rest(t)), ...);
}
