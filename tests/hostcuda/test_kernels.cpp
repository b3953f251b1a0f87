// Kernels for the host runtime tests.
#include "test_kernels.h"

#include <chrono>
#include <thread>

#include "core/launch.h"

namespace {

// Supplies the kernels and host helpers with which tests hold, order and trace work on streams.
// Host and kernels meet in shared memory: a release store publishes a flag or counter, and an
// acquire load that sees it also sees the writes before it. Waits poll with a ten-second limit, so
// a stuck test fails and does not hang.
bool wait_for_flag(const int* flag) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (__atomic_load_n(flag, __ATOMIC_ACQUIRE) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

// done is set after a timeout too, so only timed_out tells the two apart; it is stored first, so
// whoever sees done sees it as well.
__global__ void wait_at_gate(test_gate* gate, int* done) {
  if (!wait_for_flag(&gate->open)) __atomic_store_n(&gate->timed_out, 1, __ATOMIC_RELEASE);
  __atomic_store_n(done, 1, __ATOMIC_RELEASE);
}

__global__ void copy_plus_one(const int* source, int* target) { *target = *source + 1; }

__global__ void rendezvous(int* mine, const int* other, int* saw_other) {
  // Raised before waiting; the other way round, kernels in a ring would all time out.
  __atomic_store_n(mine, 1, __ATOMIC_RELEASE);
  *saw_other = wait_for_flag(other) ? 1 : 0;
}

// Order matters: from 0, mixing in 1 then 2 gives 5, but 2 then 1 gives 7.
__global__ void mix_in(int* x, int value) { *x = *x * 3 + value; }

__global__ void count_after(unsigned* hits, unsigned* finished, unsigned before, unsigned* early) {
  // Less-than, because threads of the same launch may already have pushed the count past before.
  if (__atomic_load_n(finished, __ATOMIC_ACQUIRE) < before) __atomic_fetch_add(early, 1u, __ATOMIC_RELAXED);
  __atomic_fetch_add(&hits[blockIdx.x], 1u, __ATOMIC_RELAXED);
  // Comes last, so a counted thread has already recorded its hit.
  __atomic_fetch_add(finished, 1u, __ATOMIC_RELEASE);
}

}  // namespace

void gate_open(test_gate* gate) { __atomic_store_n(&gate->open, 1, __ATOMIC_RELEASE); }

void launch_wait_at_gate(cudaStream_t stream, test_gate* gate, int* done) {
  launch(wait_at_gate, dim3(1), dim3(1), 0, stream, gate, done);
}

void launch_copy_plus_one(cudaStream_t stream, const int* source, int* target) {
  launch(copy_plus_one, dim3(1), dim3(1), 0, stream, source, target);
}

void launch_rendezvous(cudaStream_t stream, int* mine, const int* other, int* saw_other) {
  launch(rendezvous, dim3(1), dim3(1), 0, stream, mine, other, saw_other);
}

void launch_mix_in(cudaStream_t stream, int* x, int value) { launch(mix_in, dim3(1), dim3(1), 0, stream, x, value); }

void launch_count_after(cudaStream_t stream, unsigned blocks, unsigned threads, unsigned* hits, unsigned* finished,
                        unsigned before, unsigned* early) {
  launch(count_after, dim3(blocks), dim3(threads), 0, stream, hits, finished, before, early);
}

bool wait_until_stream_idle(cudaStream_t stream) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (cudaStreamQuery(stream) != cudaSuccess) {
    // Errors count as not idle, so a bad stream also ends here with false.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}
