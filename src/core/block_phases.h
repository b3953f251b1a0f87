// Kernels that synchronise, written as barrier-delimited phases:
//
//   block_phases(phase_0, phase_1, ...);
//
// Each phase is a callable phase(t) run by every thread t = threadIdx.x of the block
// (blocks of shape (n, 1, 1)). On the GPU every thread runs the phases in order with
// __syncthreads() between them. On the host device the block's first call runs each
// phase as one loop over all threads of the block, with no fiber, and the runtime
// skips the block's other threads. So:
// - every thread calls block_phases exactly once, from the kernel's top level;
// - code outside the phases must not depend on threadIdx, and a phase reads its
//   thread from t, never from threadIdx;
// - a value a thread keeps from one phase to a later one lives in shared memory or in
//   a thread_slot<T, N> (a register on the GPU, an array over the block's N threads on
//   the host), indexed by t;
// - a phase never reaches a barrier itself.
// Two nodes repeat phases inside block_phases:
// - phase_steps<S>(first, second): first(t, s), barrier, second(t, s) for s < S;
// - phase_rounds(rounds, first, second): the same for r < rounds(), a count the block
//   learns at run time (the same in every thread, read from shared memory).
// with_block_loop(per_thread, block_loop) gives a phase a second form for the host:
// block_loop(n) does the work of per_thread(0 .. n-1) at once (word-wide, in lanes);
// the GPU and the host's fiber mode run per_thread. per_thread may be a phase_steps
// node: then block_loop does the work of all its steps (a whole scan in one loop).
#pragma once

#include "core/device.h"

#if defined(__CUDACC__)
#include "core/block_phases_gpu.h"
#elif !defined(ZORFEL_CUDA_BUILD)
#include "hostcuda/block_phases_host.h"
#endif
