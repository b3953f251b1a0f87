// The one pool of worker threads (one per hardware thread, or as many as the
// HostThreads setting asks for) that runs the blocks of every launch. Launches from
// several streams share the pool, and their blocks interleave on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hostcuda/check_modes.h"
#include "hostcuda/launch_host.h"
#include "hostcuda/runtime.h"

namespace hostcuda {

// Largest dynamic share a block may ask for, in bytes.
constexpr size_t max_shared_bytes_per_block = 49152;

// One queued launch: the kernel, its shape, and the progress of its blocks.
struct launch_job {
  kernel_call call;
  dim3 grid;
  dim3 block;
  size_t shared_bytes;
  uint64_t total_blocks;
  unsigned threads_per_block;
  uint64_t serial = 0;  // set when queued on the pool, never 0 from then on
  // Written while the launch runs, so each on a cache line of its own: the workers read
  // the fields above for every block.
  alignas(64) uint64_t next_block = 0;  // first block not yet handed out; guarded by the pool's lock
  alignas(64) std::atomic<uint64_t> blocks_done{0};
  alignas(64) std::mutex done_lock;
  std::condition_variable done_signal;
  std::atomic<bool> done{false};
  // Guarded by the pool's lock: every block has finished; the launch of the same stream
  // that the worker finishing the last block queues at once (pool_start_after).
  bool blocks_finished = false;
  launch_job* successor = nullptr;
  // Queued on the pool or chained to its predecessor; the streams' lock guards it.
  bool started = false;
  // Set once a block of the launch has run in phases (block_phases.h): the runner then
  // calls its other blocks once each, with no fiber.
  mutable std::atomic<bool> runs_in_phases;
  // The check modes of the launch; when shuffling, block_order[i] is the i-th block
  // handed out. kernel_name is set when a mode is on.
  check_settings checks;
  std::vector<uint64_t> block_order;
  const char* kernel_name;
};

// Number of worker threads (the count asked for before the pool started, else the
// machine's usable hardware threads, at least 1).
unsigned worker_thread_count();

// Queues every block of job on the pool, once per job. Precondition: the
// configuration of job is valid.
void pool_start(launch_job* job);

// Arranges for next to be queued by the worker that finishes the last block of
// running (which may not have started yet), so that a stream's next launch starts
// without waiting for its executor to wake up. False when running's blocks have all
// finished already; next is then left alone.
bool pool_start_after(launch_job* running, launch_job* next);

// Returns when the last block of a started job has finished.
void pool_wait(launch_job* job);

}  // namespace hostcuda
