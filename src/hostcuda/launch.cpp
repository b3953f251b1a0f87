// Checking and queueing kernel launches.
#include <cstdint>
#include <utility>

#include "hostcuda/errors.h"
#include "hostcuda/launch_host.h"
#include "hostcuda/streams.h"
#include "hostcuda/worker_pool.h"

namespace {

bool configuration_valid(dim3 grid, dim3 block, size_t shared_bytes) {
  // Widened to 64 bits first: a block of 65536 x 65536 x 1 would wrap to 0 in 32 bits.
  uint64_t threads = uint64_t{block.x} * block.y * block.z;
  if (threads == 0 || threads > 1024 || block.z > 64) return false;
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || grid.y > 65535 || grid.z > 65535) return false;
  return shared_bytes <= hostcuda::max_shared_bytes_per_block;
}

}  // namespace

void hostcuda::enqueue_launch(cudaStream_t stream, dim3 grid, dim3 block, size_t shared_bytes, kernel_call call) {
  if (!configuration_valid(grid, block, shared_bytes)) {
    // The call owns its heap-allocated holder and no job will take it over, so it is freed here.
    call.destroy(call.holder);
    record_error(cudaErrorInvalidConfiguration);
    return;
  }
  auto* job = new launch_job{};
  job->call = call;
  job->grid = grid;
  job->block = block;
  job->shared_bytes = shared_bytes;
  // Needs 64 bits: a grid of 100000 x 50000 x 1 has 5000000000 blocks.
  job->total_blocks = uint64_t{grid.x} * grid.y * grid.z;
  job->threads_per_block = block.x * block.y * block.z;
  job->checks = checks_for_launch();
  // The name lookup takes a lock and scans a list, so ordinary launches skip it.
  if (job->checks.shuffle || job->checks.strict) job->kernel_name = kernel_name(call.kernel);
  if (job->checks.shuffle) {
    job->block_order.resize(job->total_blocks);
    for (uint64_t b = 0; b < job->total_blocks; b++) job->block_order[b] = b;
    uint64_t state = job->checks.seed;
    // Fisher-Yates shuffle from the back: with 3 blocks, slot 2 swaps with one of slots 0 to 2,
    // then slot 1 with slot 0 or itself. Each block number therefore stays in the list exactly
    // once.
    for (uint64_t i = job->total_blocks; i > 1; i--) {
      state = mix_seed(state, i);
      std::swap(job->block_order[i - 1], job->block_order[state % i]);
    }
  }
  stream_enqueue(stream, {op_kind::launch, nullptr, nullptr, 0, 0, job});
}
