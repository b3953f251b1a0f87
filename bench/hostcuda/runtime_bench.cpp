// Costs of the host runtime: an empty kernel launch, a barrier-free block of 256
// threads, a fiber switch at __syncthreads(), and the runtime's share of the time of
// a full candidate table (4096 blocks of 256 threads, about a microsecond of work
// per thread) against the same work on plain threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/launch.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

__global__ void empty_kernel() {}

// No thread passes a barrier before the whole block has reached it, so a block of 256 threads
// makes 256 * rounds thread-and-barrier steps, the divisor of the figures below.
__global__ void barrier_loop(int rounds) {
  for (int i = 0; i < rounds; i++) __syncthreads();
}

// A chain of dependent multiply-adds: work that the compiler cannot remove.
__host__ __device__ inline uint64_t busy_work(uint64_t x, int steps) {
  // With steps 0 the loop is skipped and x comes back unchanged, which the launch without work
  // relies on.
  for (int i = 0; i < steps; i++) x = x * 6364136223846793005ull + 1442695040888963407ull + (x >> 29);
  return x;
}

// g numbers the threads across all blocks, so the launch covers the same inputs as the plain
// threads. out must be writable even with steps 0: r is then g, and thread 42 stores.
__global__ void work_kernel(uint64_t* out, int steps) {
  unsigned g = blockIdx.x * blockDim.x + threadIdx.x;
  uint64_t r = busy_work(g, steps);
  if (r == 42) out[0] = r;  // keeps the result alive, practically never stores
}

// Doubles the step count until a call averages over half a microsecond, then scales it linearly to
// one. If 1000 steps take 0.4 us and 2000 take 0.8 us, the result is 2000 * 1 / 0.8 = 2500.
int steps_for_one_microsecond() {
  int steps = 1000;
  for (;;) {
    auto start = std::chrono::steady_clock::now();
    uint64_t sink = 0;
    for (int i = 0; i < 2000; i++) sink += busy_work(i, steps);
    double per_call = seconds_since(start) / 2000;
    // Reading sink keeps the compiler from dropping the timed loop.
    if (sink == 1) printf(" ");
    if (per_call > 0.5e-6) return static_cast<int>(steps * 1e-6 / per_call);
    steps *= 2;
  }
}

}  // namespace

int main() {
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  const int workers = prop.multiProcessorCount;
  printf("device: %s\n", prop.name);
  cudaStream_t stream;
  cudaStreamCreate(&stream);
  // An untimed first launch keeps one-time start-up costs out of the first figure.
  launch(empty_kernel, dim3(1), dim3(1), 0, stream);
  cudaStreamSynchronize(stream);

  {
    const int n = 2000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
      launch(empty_kernel, dim3(1), dim3(1), 0, stream);
      cudaStreamSynchronize(stream);
    }
    printf("empty kernel, launch + synchronize:        %8.2f us\n", seconds_since(start) / n * 1e6);
    start = std::chrono::steady_clock::now();
    // Nothing waits between these launches, so the figure leaves out the round trip that the loop
    // above pays each time.
    for (int i = 0; i < 4 * n; i++) launch(empty_kernel, dim3(1), dim3(1), 0, stream);
    cudaStreamSynchronize(stream);
    printf("empty kernel, back-to-back launches:       %8.2f us each\n", seconds_since(start) / (4 * n) * 1e6);
  }

  {
    const int blocks = 4096, reps = 20;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; r++) launch(empty_kernel, dim3(blocks), dim3(256), 0, stream);
    cudaStreamSynchronize(stream);
    // Wall time per block with all workers sharing the blocks; times workers it becomes one
    // worker's time. With 8 workers, 0.1 us wall is 0.8 us of a worker, or about 3.1 ns per
    // thread.
    double per_block = seconds_since(start) / (reps * blocks);
    printf("barrier-free block of 256 empty threads:   %8.2f us wall, %8.2f us of one worker (%.1f ns per thread)\n",
           per_block * 1e6, per_block * workers * 1e6, per_block * workers / 256 * 1e9);
  }

  {
    const int rounds = 2000;
    launch(barrier_loop, dim3(workers * 4), dim3(256), 0, stream, 10);  // maps every worker's fiber stacks
    cudaStreamSynchronize(stream);
    auto start = std::chrono::steady_clock::now();
    // A single block runs on one worker, so wall time needs no scaling: 5.12 ms over 256 * 2000
    // steps would be 10 ns each.
    launch(barrier_loop, dim3(1), dim3(256), 0, stream, rounds);
    cudaStreamSynchronize(stream);
    double one_block = seconds_since(start);
    printf("fiber switch at __syncthreads (one block): %8.2f ns per thread and barrier\n",
           one_block / (256.0 * rounds) * 1e9);
    start = std::chrono::steady_clock::now();
    // Four blocks per worker at a quarter of the rounds give each worker as many barriers as the
    // single block had, so the two figures compare directly.
    launch(barrier_loop, dim3(workers * 4), dim3(256), 0, stream, rounds / 4);
    cudaStreamSynchronize(stream);
    double all = seconds_since(start);
    printf("fiber switch, all workers busy:            %8.2f ns of one worker per thread and barrier\n",
           all * workers / (workers * 4 * 256.0 * (rounds / 4)) * 1e9);
  }

  {
    const int steps = steps_for_one_microsecond();
    const int blocks = 4096, threads = 256;
    const unsigned total = blocks * threads;
    uint64_t* out;
    cudaMalloc(&out, sizeof(uint64_t));
    // Each figure keeps its fastest of three runs, so one disturbed run does not decide it.
    double plain = 1e30, runtime = 1e30, shape_only = 1e30;
    for (int rep = 0; rep < 3; rep++) {
      // The same per-thread work on plain threads taking a block's worth at a time.
      auto start = std::chrono::steady_clock::now();
      std::atomic<unsigned> next{0};
      std::vector<std::thread> pool;
      for (int w = 0; w < workers; w++) {
        pool.emplace_back([&] {
          uint64_t sink = 0;
          // fetch_add hands out each range of 256 indices once; a thread stops when its range
          // starts at or past total.
          for (unsigned first; (first = next.fetch_add(threads)) < total;)
            for (unsigned g = first; g < first + threads; g++) sink += busy_work(g, steps) == 42;
          if (sink) out[0] = sink;
        });
      }
      for (auto& t : pool) t.join();
      plain = std::min(plain, seconds_since(start));
      start = std::chrono::steady_clock::now();
      launch(work_kernel, dim3(blocks), dim3(threads), 0, stream, out, steps);
      cudaStreamSynchronize(stream);
      runtime = std::min(runtime, seconds_since(start));
      start = std::chrono::steady_clock::now();
      // The same grid with steps 0 leaves just the cost of launching and running the threads.
      launch(work_kernel, dim3(blocks), dim3(threads), 0, stream, out, 0);
      cudaStreamSynchronize(stream);
      shape_only = std::min(shape_only, seconds_since(start));
    }
    printf("full candidate table (%d x %d threads, %d steps ~ 1 us each):\n", blocks, threads, steps);
    printf("  host runtime %.2f ms; same launch without the work %.3f ms = %.2f %% of it\n", runtime * 1e3,
           shape_only * 1e3, shape_only / runtime * 100);
    // A positive percentage means the runtime was slower than plain threads, whose time includes
    // creating and joining them.
    printf("  plain threads doing the same work %.2f ms (runtime %+.2f %%)\n", plain * 1e3,
           (runtime - plain) / plain * 100);
    cudaFree(out);
  }
  cudaStreamDestroy(stream);
  return 0;
}
