// Runs one block of a launch on the calling worker thread: barrier-free blocks as a
// plain loop over their threads, blocks that reach __syncthreads() as one fiber per
// thread, switched round-robin at each barrier.
#pragma once

#include <cstdint>

#include "hostcuda/worker_pool.h"

namespace hostcuda {

// Per-worker state of the block runner: pooled fiber stacks and the dynamic share.
struct worker_context;

// Creates the context of the calling worker thread and points its dynamic share at
// a buffer of max_shared_bytes_per_block bytes.
worker_context* worker_context_create();

// Runs every thread of block number `block` (linear, x fastest) of job to completion.
void run_block(worker_context* worker, const launch_job& job, uint64_t block);

}  // namespace hostcuda
