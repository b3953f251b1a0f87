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

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <boost/context/fiber.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hostcuda/block_phases_host.h"
#include "hostcuda/device_host.h"

thread_local uint3 threadIdx;
thread_local uint3 blockIdx;
thread_local dim3 blockDim;
thread_local dim3 gridDim;

namespace hostcuda {

thread_local unsigned char* dynamic_shared_memory = nullptr;
thread_local unsigned int dynamic_shared_size = 0;

namespace {

namespace ctx = boost::context;

// Stack of one kernel thread: room for multi-word locals and small local arrays.
constexpr size_t fiber_stack_bytes = 128 * 1024;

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

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "host runtime: %s\n", what);
  abort();
}

// Makes sure the worker has at least n fiber slots with stacks (each stack with a
// guard page below it, so an overflow faults instead of corrupting a neighbour).
void ensure_fibers(worker_context* w, unsigned n) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  while (w->slots.size() < n) {
    void* base = mmap(nullptr, fiber_stack_bytes + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) fail("cannot map a fiber stack");
    if (mprotect(base, page, PROT_NONE) != 0) fail("cannot protect a fiber stack");
    w->stack_tops.push_back(static_cast<unsigned char*>(base) + page + fiber_stack_bytes);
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

// Waits at the block barrier with this thread's predicate.
void arrive_at_barrier(int predicate) {
  if (in_lane_entry) fail("__syncthreads() reached in the lane entry of a kernel (lane entries must be barrier-free)");
  if (inside_phases) fail("__syncthreads() reached inside a phase of block_phases");
  if (block_without_fiber) fail("__syncthreads() reached outside block_phases in a kernel whose blocks run in phases");
  fiber_slot* slot = current_slot;
  if (slot == nullptr) fail("__syncthreads() reached by a thread of a block whose thread 0 never reaches it");
  worker_context* w = current_worker;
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

}  // namespace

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
  w->dynamic_share = static_cast<unsigned char*>(aligned_alloc(64, max_shared_bytes_per_block));
  if (w->dynamic_share == nullptr) fail("cannot allocate the dynamic share");
  current_worker = w;
  dynamic_shared_memory = w->dynamic_share;
  ensure_fibers(w, 1);
  return w;
}

void run_block(worker_context* w, const launch_job& job, uint64_t block) {
  const dim3 grid = job.grid;
  blockIdx = uint3{static_cast<unsigned>(block % grid.x), static_cast<unsigned>((block / grid.x) % grid.y),
                   static_cast<unsigned>(block / (uint64_t{grid.x} * grid.y))};
  blockDim = job.block;
  gridDim = grid;
  dynamic_shared_size = static_cast<unsigned int>(job.shared_bytes);
  const unsigned n = job.threads_per_block;
  const kernel_call* call = &job.call;
  w->round_arrivals = w->round_true = 0;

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

}  // namespace hostcuda

void __syncthreads() { hostcuda::arrive_at_barrier(0); }

int __syncthreads_count(int predicate) {
  hostcuda::arrive_at_barrier(predicate);
  return hostcuda::current_worker->barrier_count;
}

int __syncthreads_and(int predicate) {
  hostcuda::arrive_at_barrier(predicate);
  return hostcuda::current_worker->barrier_all;
}

int __syncthreads_or(int predicate) {
  hostcuda::arrive_at_barrier(predicate);
  return hostcuda::current_worker->barrier_count > 0;
}
