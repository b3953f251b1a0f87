// The block runner. A kernel with a lane entry is barrier-free by its registration:
// its lane entry runs once per group of `lanes` threads along x, threadIdx.x the
// first of them, the last group of a row cut short. Otherwise thread 0 of every block
// starts as a fiber; if it finishes without reaching a barrier, the block is
// barrier-free and its other threads run one after another on the worker's own stack.
// Otherwise every thread runs as a fiber on a pooled stack, and the runner resumes
// them in thread order, once per barrier, until all have finished. A block whose
// thread 0 runs the whole block in phases (block_phases.h) is done after that call;
// once one block of a launch has done so, the runner calls thread 0 of its other
// blocks directly, with no fiber. The built-in indices are thread_local values that
// the runner sets before it runs or resumes a thread.
#include "hostcuda/block_runner.h"

#include <atomic>
#include <boost/context/fiber.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hostcuda/block_phases_host.h"
#include "hostcuda/check_modes.h"
#include "hostcuda/device_host.h"
#include "hostcuda/sanitizer.h"
#include "hostcuda/shared_shadow.h"
#include "platform/platform.h"

thread_local uint3 threadIdx;
thread_local uint3 blockIdx;
thread_local dim3 blockDim;
thread_local dim3 gridDim;

namespace hostcuda {

thread_local unsigned char* dynamic_shared_memory = nullptr;
thread_local unsigned int dynamic_shared_size = 0;
thread_local uint64_t launch_serial = 0;
thread_local uint64_t blocks_next_on_worker = 0;
thread_local uint64_t phase_order_seed = 0;

namespace {

namespace ctx = boost::context;

// Stack of one kernel thread: room for multi-word locals, small local arrays and the
// lane values of a block loop run on a fiber (the first block of a launch in phases);
// AddressSanitizer's red zones need several times that. The pages are reserved only
// when touched.
constexpr size_t fiber_stack_bytes = (address_sanitizer ? 1024 : 128) * 1024;

// A fiber on a stack the worker owns; the stack outlives the fiber.
struct pooled_stack {
  ctx::stack_context allocate() { abort(); }
  void deallocate(ctx::stack_context&) noexcept {}
};

struct fiber_slot {
  ctx::fiber thread;     // the kernel thread while it waits at a barrier
  ctx::fiber scheduler;  // the block runner while the kernel thread runs
  uint3 index;
};

}  // namespace

struct worker_context {
  std::vector<unsigned char*> stack_tops;
  std::vector<std::unique_ptr<fiber_slot>> slots;  // stable addresses: fibers keep pointers
  unsigned char* dynamic_share;
  // Barrier predicates: gathered during a round, published at its end.
  int round_arrivals;
  int round_true;
  int barrier_count;
  int barrier_all;
  // Check modes: the thread order of a round, and in the strict mode the barrier the
  // round's first arrival waits at (its call site) and that thread.
  std::vector<unsigned> order;
  std::vector<unsigned> phase_order;
  const void* round_site;
  unsigned round_site_thread;
  unsigned barriers_passed;
};

namespace {

thread_local worker_context* current_worker = nullptr;
thread_local fiber_slot* current_slot = nullptr;
thread_local bool in_lane_entry = false;
// Phases: inside block_phases' loops; the block ran in phases; the block is called
// without a fiber because its launch runs in phases.
thread_local bool inside_phases = false;
thread_local bool block_ran_in_phases = false;
thread_local bool block_without_fiber = false;
std::atomic<bool> phases_fiber_mode{false};
// Check modes of the running block: strict; the seed of the whole-block phase loops'
// orders when shuffling.
thread_local bool strict_block = false;
thread_local const char* checked_kernel = nullptr;

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "host runtime: %s\n", what);
  abort();
}

// Makes sure the worker has at least n fiber slots with stacks (each stack with a
// guard page below it, so an overflow faults instead of corrupting a neighbour).
void ensure_fibers(worker_context* w, unsigned n) {
  while (w->slots.size() < n) {
    fiber_stack stack;
    if (!platform_fiber_stack_create(fiber_stack_bytes, &stack)) fail("cannot map a fiber stack");
    w->stack_tops.push_back(static_cast<unsigned char*>(stack.top));
    w->slots.push_back(std::make_unique<fiber_slot>());
  }
}

// Prepares kernel thread i of the block as a fiber (not yet started).
void create_fiber(worker_context* w, unsigned i, const kernel_call* call) {
  fiber_slot* slot = w->slots[i].get();
  ctx::stack_context stack;
  stack.size = fiber_stack_bytes;
  stack.sp = w->stack_tops[i];
  slot->thread = ctx::fiber(std::allocator_arg, ctx::preallocated(stack.sp, stack.size, stack), pooled_stack{},
                            [slot, call](ctx::fiber&& scheduler) {
                              slot->scheduler = std::move(scheduler);
                              call->invoke(call->holder);
                              return std::move(slot->scheduler);
                            });
}

// Runs the kernel thread of slot until its next barrier or its end; true if it
// waits at a barrier.
inline bool resume_fiber(fiber_slot* slot) {
  current_slot = slot;
  threadIdx = slot->index;
  slot->thread = std::move(slot->thread).resume();
  current_slot = nullptr;
  return static_cast<bool>(slot->thread);
}

inline void end_round(worker_context* w) {
  w->barrier_count = w->round_true;
  w->barrier_all = w->round_true == w->round_arrivals;
  w->round_true = 0;
  w->round_arrivals = 0;
}

inline uint3 thread_index(unsigned linear, const dim3& block) {
  return uint3{linear % block.x, (linear / block.x) % block.y, linear / (block.x * block.y)};
}

inline unsigned linear_thread(const uint3& i) { return i.x + blockDim.x * (i.y + blockDim.y * i.z); }

// The strict mode's check that all threads of a round wait at the same barrier.
void check_barrier_site(worker_context* w, const void* site) {
  const unsigned me = linear_thread(threadIdx);
  if (w->round_site == nullptr) {
    w->round_site = site;
    w->round_site_thread = me;
    return;
  }
  if (w->round_site == site) return;
  char what[200];
  snprintf(what, sizeof what,
           "divergent __syncthreads() in block (%u, %u, %u): after barrier %u, thread %u waits at one call and "
           "thread %u at another",
           blockIdx.x, blockIdx.y, blockIdx.z, w->barriers_passed, w->round_site_thread, me);
  check_failed(checked_kernel, what);
}

// Waits at the block barrier with this thread's predicate.
void arrive_at_barrier(int predicate, const void* site) {
  if (in_lane_entry) fail("__syncthreads() reached in the lane entry of a kernel (lane entries must be barrier-free)");
  if (inside_phases) fail("__syncthreads() reached inside a phase of block_phases");
  if (block_without_fiber) fail("__syncthreads() reached outside block_phases in a kernel whose blocks run in phases");
  fiber_slot* slot = current_slot;
  if (slot == nullptr) fail("__syncthreads() reached by a thread of a block whose thread 0 never reaches it");
  worker_context* w = current_worker;
  if (strict_block) check_barrier_site(w, site);
  w->round_arrivals++;
  w->round_true += predicate != 0;
  slot->scheduler = std::move(slot->scheduler).resume();
}

// Every thread of a block through the lane entry, `lanes` threads per call.
void run_lane_groups(const kernel_call& call, dim3 shape) {
  in_lane_entry = true;
  for (unsigned z = 0; z < shape.z; z++) {
    for (unsigned y = 0; y < shape.y; y++) {
      for (unsigned x = 0; x < shape.x; x += call.lanes) {
        threadIdx = uint3{x, y, z};
        const unsigned count = shape.x - x < call.lanes ? shape.x - x : call.lanes;
        call.invoke_lanes(call.holder, count);
      }
    }
  }
  in_lane_entry = false;
}

// Runs the remaining threads of a barrier-free block, from thread 1 on.
void run_threads_after_first(const kernel_call* call, const dim3& shape) {
  unsigned x = 1;
  for (unsigned z = 0; z < shape.z; z++) {
    for (unsigned y = 0; y < shape.y; y++) {
      for (; x < shape.x; x++) {
        threadIdx = uint3{x, y, z};
        call->invoke(call->holder);
      }
      x = 0;
    }
  }
}

// A block of a launch that runs in phases: thread 0 runs the whole block on the
// worker's own stack; a block that does without phases must be barrier-free.
void run_block_without_fibers(const launch_job& job) {
  const kernel_call* call = &job.call;
  threadIdx = uint3{0, 0, 0};
  block_ran_in_phases = false;
  block_without_fiber = true;
  call->invoke(call->holder);
  if (!block_ran_in_phases) run_threads_after_first(call, job.block);
  block_without_fiber = false;
}

// Lane groups of a block in a random order (shuffling mode).
void run_lane_groups_shuffled(worker_context* w, const kernel_call& call, dim3 shape, uint64_t seed) {
  const unsigned per_row = (shape.x + call.lanes - 1) / call.lanes;
  const unsigned groups = per_row * shape.y * shape.z;
  w->order.resize(groups);
  shuffled_order(w->order.data(), groups, seed);
  in_lane_entry = true;
  for (unsigned g : w->order) {
    const unsigned row = g / per_row;
    const unsigned x = (g % per_row) * call.lanes;
    threadIdx = uint3{x, row % shape.y, row / shape.y};
    const unsigned count = shape.x - x < call.lanes ? shape.x - x : call.lanes;
    call.invoke_lanes(call.holder, count);
  }
  in_lane_entry = false;
}

// The strict mode's check at the end of a round: either every thread that was live
// at its start waits at the barrier or none does.
void check_round(worker_context* w, unsigned n, unsigned live, unsigned waiting, const unsigned char* was_live) {
  if (waiting == 0 || waiting == live) return;
  unsigned returned = 0, waits = 0;
  for (unsigned t = 0; t < n; t++) {
    if (!was_live[t]) continue;
    if (w->slots[t]->thread)
      waits = t;
    else
      returned = t;
  }
  char what[200];
  snprintf(what, sizeof what,
           "divergent __syncthreads() in block (%u, %u, %u): thread %u returned without reaching barrier %u, at "
           "which thread %u waits",
           blockIdx.x, blockIdx.y, blockIdx.z, returned, w->barriers_passed + 1, waits);
  check_failed(checked_kernel, what);
}

// A block in a check mode: every thread a fiber (so that any may come first), started
// and resumed in a random order per round when shuffling; phases run per thread in
// the strict mode and in a random order per phase loop when shuffling.
void run_block_checked(worker_context* w, const launch_job& job) {
  const check_settings& c = job.checks;
  const uint64_t block_seed = mix_seed(c.seed, blockIdx.x + uint64_t{gridDim.x} *
                                                                (blockIdx.y + uint64_t{gridDim.y} * blockIdx.z));
  const kernel_call* call = &job.call;
  checked_kernel = job.kernel_name;
  if (call->invoke_lanes != nullptr) {
    if (c.shuffle)
      run_lane_groups_shuffled(w, *call, job.block, block_seed);
    else
      run_lane_groups(*call, job.block);
    return;
  }
  strict_block = c.strict;
  phase_order_seed = c.shuffle ? mix_seed(block_seed, 1) : 0;
  if (c.strict) shadow_begin_block(job.kernel_name, w->dynamic_share, job.shared_bytes);
  const unsigned n = job.threads_per_block;
  ensure_fibers(w, n);
  w->order.resize(n);
  std::vector<unsigned char> live(n, 1);
  w->round_site = nullptr;
  w->barriers_passed = 0;
  block_ran_in_phases = false;
  uint64_t round_seed = block_seed;
  auto draw_order = [&]() {
    if (c.shuffle) {
      round_seed = mix_seed(round_seed, 2);
      shuffled_order(w->order.data(), n, round_seed);
    } else {
      for (unsigned i = 0; i < n; i++) w->order[i] = i;
    }
  };
  draw_order();
  unsigned waiting = 0;
  for (unsigned i = 0; i < n; i++) {
    const unsigned t = w->order[i];
    fiber_slot* slot = w->slots[t].get();
    slot->index = thread_index(t, job.block);
    create_fiber(w, t, call);
    waiting += resume_fiber(slot);
    if (block_ran_in_phases) break;  // the first thread ran the whole block in phases
  }
  if (c.strict) check_round(w, n, n, waiting, live.data());
  while (waiting > 0) {
    unsigned live_count = 0;
    for (unsigned t = 0; t < n; t++) live_count += live[t] = static_cast<bool>(w->slots[t]->thread);
    end_round(w);
    w->round_site = nullptr;
    w->barriers_passed++;
    if (c.strict) shadow_next_interval();
    draw_order();
    waiting = 0;
    for (unsigned i = 0; i < n; i++) {
      fiber_slot* slot = w->slots[w->order[i]].get();
      if (slot->thread) waiting += resume_fiber(slot);
    }
    if (c.strict) check_round(w, n, live_count, waiting, live.data());
  }
  if (c.strict) shadow_end_block();
  strict_block = false;
  phase_order_seed = 0;
}

}  // namespace

bool phases_per_thread() { return strict_block || phases_fiber_mode.load(std::memory_order_relaxed); }

const unsigned* shuffled_phase_order(unsigned n) {
  worker_context* w = current_worker;
  w->phase_order.resize(n);
  phase_order_seed = mix_seed(phase_order_seed, 3);
  shuffled_order(w->phase_order.data(), n, phase_order_seed);
  return w->phase_order.data();
}

bool phases_as_fibers() { return phases_fiber_mode.load(std::memory_order_relaxed); }
void set_phases_as_fibers(bool on) { phases_fiber_mode.store(on, std::memory_order_relaxed); }

unsigned begin_block_phases() {
  if (blockDim.y != 1 || blockDim.z != 1) fail("block_phases needs blocks of shape (n, 1, 1)");
  inside_phases = true;
  return blockDim.x;
}

void end_block_phases() {
  inside_phases = false;
  block_ran_in_phases = true;
}

worker_context* worker_context_create() {
  auto* w = new worker_context{};
  w->dynamic_share = static_cast<unsigned char*>(platform_aligned_alloc(64, max_shared_bytes_per_block));
  if (w->dynamic_share == nullptr) fail("cannot allocate the dynamic share");
  current_worker = w;
  dynamic_shared_memory = w->dynamic_share;
  ensure_fibers(w, 1);
  return w;
}

void run_block(worker_context* w, const launch_job& job, uint64_t handed_out) {
  const uint64_t block = job.block_order.empty() ? handed_out : job.block_order[handed_out];
  const dim3 grid = job.grid;
  blockIdx = uint3{static_cast<unsigned>(block % grid.x), static_cast<unsigned>((block / grid.x) % grid.y),
                   static_cast<unsigned>(block / (uint64_t{grid.x} * grid.y))};
  blockDim = job.block;
  gridDim = grid;
  dynamic_shared_size = static_cast<unsigned int>(job.shared_bytes);
  const unsigned n = job.threads_per_block;
  const kernel_call* call = &job.call;
  w->round_arrivals = w->round_true = 0;

  if (job.checks.strict || job.checks.shuffle) {
    run_block_checked(w, job);
    return;
  }

  if (call->invoke_lanes != nullptr) {
    run_lane_groups(*call, job.block);
    return;
  }

  if (job.runs_in_phases.load(std::memory_order_relaxed)) {
    run_block_without_fibers(job);
    return;
  }

  block_ran_in_phases = false;
  fiber_slot* first = w->slots[0].get();
  first->index = uint3{0, 0, 0};
  create_fiber(w, 0, call);
  if (!resume_fiber(first)) {
    if (block_ran_in_phases) {
      job.runs_in_phases.store(true, std::memory_order_relaxed);
      return;
    }
    // Barrier-free: the remaining threads as a plain loop.
    run_threads_after_first(call, job.block);
    return;
  }

  // Thread 0 waits at the first barrier: every thread becomes a fiber.
  ensure_fibers(w, n);
  unsigned waiting = 1;
  for (unsigned i = 1; i < n; i++) {
    fiber_slot* slot = w->slots[i].get();
    slot->index = thread_index(i, job.block);
    create_fiber(w, i, call);
    waiting += resume_fiber(slot);
  }
  end_round(w);
  while (waiting > 0) {
    waiting = 0;
    for (unsigned i = 0; i < n; i++) {
      fiber_slot* slot = w->slots[i].get();
      if (slot->thread) waiting += resume_fiber(slot);
    }
    end_round(w);
  }
}

void phase_barrier() { arrive_at_barrier(0, reinterpret_cast<const void*>(&phase_barrier)); }

}  // namespace hostcuda

void __syncthreads() { hostcuda::arrive_at_barrier(0, __builtin_return_address(0)); }

int __syncthreads_count(int predicate) {
  hostcuda::arrive_at_barrier(predicate, __builtin_return_address(0));
  return hostcuda::current_worker->barrier_count;
}

int __syncthreads_and(int predicate) {
  hostcuda::arrive_at_barrier(predicate, __builtin_return_address(0));
  return hostcuda::current_worker->barrier_all;
}

int __syncthreads_or(int predicate) {
  hostcuda::arrive_at_barrier(predicate, __builtin_return_address(0));
  return hostcuda::current_worker->barrier_count > 0;
}
