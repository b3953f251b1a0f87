// Streams of the host runtime: in-order queues of copies, memsets and launches,
// each drained by its own executor thread, with the ordering of the legacy default
// stream (stream 0) against all other streams.
#pragma once

#include <cstddef>

#include "hostcuda/runtime.h"
#include "hostcuda/worker_pool.h"

namespace hostcuda {

enum class op_kind { copy, set, launch };

// One queued operation. copy: bytes from src to dst, read when the stream reaches
// it; set: bytes at dst to value; launch: job (owned by the op from now on).
struct stream_op {
  op_kind kind;
  void* dst;
  const void* src;
  size_t bytes;
  int value;
  launch_job* job;
};

// Queues op on stream (nullptr: the default stream). An unknown stream gives
// cudaErrorInvalidResourceHandle and nothing is queued (a launch job is freed).
cudaError_t stream_enqueue(cudaStream_t stream, const stream_op& op);

// Runs op as a default-stream operation and returns when it is done: at once on the
// calling thread when the device is idle, else through the default stream.
void run_synchronously(const stream_op& op);

// Returns when all work queued so far on every stream has finished.
void wait_for_device();

}  // namespace hostcuda
