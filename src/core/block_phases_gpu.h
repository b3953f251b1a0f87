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

// Repeated phases (see block_phases.h): steps(t) runs first(t, s), barrier, second(t, s)
// for s = 0 .. Steps - 1, with a barrier between the steps.
template <unsigned Steps, typename First, typename Second>
struct phase_steps_node {
  First first;
  Second second;
  __device__ __forceinline__ void operator()(unsigned t) {
    for (unsigned s = 0; s < Steps; s++) {
      if (s > 0) __syncthreads();
      first(t, s);
      __syncthreads();
      second(t, s);
    }
  }
};
template <unsigned Steps, typename First, typename Second>
__device__ __forceinline__ phase_steps_node<Steps, First, Second> phase_steps(First first, Second second) {
  return {first, second};
}

// Rounds of two phases whose number the block learns at run time: rounds() (the same
// for every thread, read from shared memory) gives R, then first(t, r), barrier,
// second(t, r) for r = 0 .. R - 1, with a barrier between the rounds.
template <typename Rounds, typename First, typename Second>
struct phase_rounds_node {
  Rounds rounds;
  First first;
  Second second;
  __device__ __forceinline__ void operator()(unsigned t) {
    const unsigned n = rounds();
    for (unsigned r = 0; r < n; r++) {
      if (r > 0) __syncthreads();
      first(t, r);
      __syncthreads();
      second(t, r);
    }
  }
};
template <typename Rounds, typename First, typename Second>
__device__ __forceinline__ phase_rounds_node<Rounds, First, Second> phase_rounds(Rounds rounds, First first,
                                                                                 Second second) {
  return {rounds, first, second};
}

template <typename First, typename... Rest>
__device__ __forceinline__ void block_phases(First&& first, Rest&&... rest) {
  const unsigned t = threadIdx.x;
  first(t);
  ((__syncthreads(), rest(t)), ...);
}
