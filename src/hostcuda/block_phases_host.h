// The phase helper on the host device. Normally the block's first call runs each phase
// over the whole block (a loop over its threads, or the phase's block loop) and tells
// the block runner that the block is done. In fiber mode (set_phases_as_fibers) every
// thread runs the phases as on the GPU, with __syncthreads() between them, so that
// both ways can be compared on the same kernel.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "hostcuda/device_host.h"

namespace hostcuda {

// The barrier between phases run per thread. All of them count as one call site for
// the strict mode's check that a round's threads wait at the same barrier: the phases
// are the same in every thread by construction, while the compiler may lay out one
// barrier of the helper as several copies (a loop unrolled and split by thread).
void phase_barrier();

bool phases_as_fibers();
void set_phases_as_fibers(bool on);
// True when the running block runs its phases per thread: in fiber mode, and in the
// strict check mode (check_modes.h), whose checks need each thread's own accesses.
bool phases_per_thread();
// Nonzero while a block runs in the shuffling mode: each whole-block phase loop then
// visits the threads in the order shuffled_phase_order gives, fresh for each loop.
extern thread_local uint64_t phase_order_seed;
const unsigned* shuffled_phase_order(unsigned n);

// Runs f(t) for every thread t < n of the block, in order or shuffled.
template <typename F>
inline void for_each_block_thread(unsigned n, F&& f) {
  if (__builtin_expect(phase_order_seed != 0, 0)) {
    const unsigned* order = shuffled_phase_order(n);
    for (unsigned i = 0; i < n; i++) f(order[i]);
    return;
  }
  for (unsigned t = 0; t < n; t++) f(t);
}
// Brackets the phases of a block run in one go: returns the block's thread count
// (the block must be of shape (n, 1, 1)), and a barrier between the two calls ends
// the program with a message.
unsigned begin_block_phases();
void end_block_phases();

template <typename PerThread, typename BlockLoop>
struct phase_with_block_loop {
  PerThread per_thread;
  BlockLoop block_loop;
};

template <unsigned Steps, typename First, typename Second>
struct phase_steps_node {
  First first;
  Second second;
};

template <typename Rounds, typename First, typename Second>
struct phase_rounds_node {
  Rounds rounds;
  First first;
  Second second;
};

template <typename Phase>
inline void run_phase_thread(Phase& phase, unsigned t) {
  phase(t);
}
template <unsigned Steps, typename First, typename Second>
inline void run_phase_thread(phase_steps_node<Steps, First, Second>& node, unsigned t);
// The per-thread form may itself be repeated phases (a block loop for a whole scan).
template <typename PerThread, typename BlockLoop>
inline void run_phase_thread(phase_with_block_loop<PerThread, BlockLoop>& phase, unsigned t) {
  run_phase_thread(phase.per_thread, t);
}

// A phase of a round (called with the round r), with or without a block loop.
template <typename Phase>
inline void run_phase_thread(Phase& phase, unsigned t, unsigned r) {
  phase(t, r);
}
template <typename PerThread, typename BlockLoop>
inline void run_phase_thread(phase_with_block_loop<PerThread, BlockLoop>& phase, unsigned t, unsigned r) {
  phase.per_thread(t, r);
}
template <typename Phase>
inline void run_phase_block(Phase& phase, unsigned n, unsigned r) {
  for_each_block_thread(n, [&](unsigned t) { phase(t, r); });
}
template <typename PerThread, typename BlockLoop>
inline void run_phase_block(phase_with_block_loop<PerThread, BlockLoop>& phase, unsigned n, unsigned r) {
  phase.block_loop(n, r);
}

// The repeated phases in fiber mode: as on the GPU, with barriers inside.
template <unsigned Steps, typename First, typename Second>
inline void run_phase_thread(phase_steps_node<Steps, First, Second>& node, unsigned t) {
  for (unsigned s = 0; s < Steps; s++) {
    if (s > 0) phase_barrier();
    node.first(t, s);
    phase_barrier();
    node.second(t, s);
  }
}
template <typename Rounds, typename First, typename Second>
inline void run_phase_thread(phase_rounds_node<Rounds, First, Second>& node, unsigned t) {
  const unsigned rounds = node.rounds();
  for (unsigned r = 0; r < rounds; r++) {
    if (r > 0) phase_barrier();
    run_phase_thread(node.first, t, r);
    phase_barrier();
    run_phase_thread(node.second, t, r);
  }
}

template <typename Phase>
inline void run_phase_block(Phase& phase, unsigned n) {
  for_each_block_thread(n, [&](unsigned t) { phase(t); });
}
template <typename PerThread, typename BlockLoop>
inline void run_phase_block(phase_with_block_loop<PerThread, BlockLoop>& phase, unsigned n) {
  phase.block_loop(n);
}

// The repeated phases over the whole block: each step or round one loop per phase.
template <unsigned Steps, typename First, typename Second>
inline void run_phase_block(phase_steps_node<Steps, First, Second>& node, unsigned n) {
  for (unsigned s = 0; s < Steps; s++) {
    for_each_block_thread(n, [&](unsigned t) { node.first(t, s); });
    for_each_block_thread(n, [&](unsigned t) { node.second(t, s); });
  }
}
template <typename Rounds, typename First, typename Second>
inline void run_phase_block(phase_rounds_node<Rounds, First, Second>& node, unsigned n) {
  const unsigned rounds = node.rounds();
  for (unsigned r = 0; r < rounds; r++) {
    run_phase_block(node.first, n, r);
    run_phase_block(node.second, n, r);
  }
}

}  // namespace hostcuda

// One value per thread of a block of at most N threads, kept across barriers.
template <typename T, unsigned N>
struct thread_slot {
  T values[N];
  T& operator[](unsigned t) { return values[t]; }
  const T& operator[](unsigned t) const { return values[t]; }
};

template <typename PerThread, typename BlockLoop>
inline hostcuda::phase_with_block_loop<PerThread, BlockLoop> with_block_loop(PerThread per_thread,
                                                                             BlockLoop block_loop) {
  return {std::move(per_thread), std::move(block_loop)};
}

// Repeated phases: first(t, s), barrier, second(t, s) for s = 0 .. Steps - 1.
template <unsigned Steps, typename First, typename Second>
inline hostcuda::phase_steps_node<Steps, First, Second> phase_steps(First first, Second second) {
  return {std::move(first), std::move(second)};
}

// Rounds of two phases, as many as rounds() gives (the same for every thread); the
// phases take (t, r) and may have block loops taking (n, r).
template <typename Rounds, typename First, typename Second>
inline hostcuda::phase_rounds_node<Rounds, First, Second> phase_rounds(Rounds rounds, First first, Second second) {
  return {std::move(rounds), std::move(first), std::move(second)};
}

template <typename First, typename... Rest>
inline void block_phases(First&& first, Rest&&... rest) {
  if (hostcuda::phases_per_thread()) {
    const unsigned t = threadIdx.x;
    hostcuda::run_phase_thread(first, t);
    ((hostcuda::phase_barrier(), hostcuda::run_phase_thread(rest, t)), ...);
    return;
  }
  const unsigned n = hostcuda::begin_block_phases();
  hostcuda::run_phase_block(first, n);
  (hostcuda::run_phase_block(rest, n), ...);
  hostcuda::end_block_phases();
}
