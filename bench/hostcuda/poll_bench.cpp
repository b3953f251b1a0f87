// CPU time of the host thread while it keeps streams busy the way the class pipeline
// does with AllowSleep off: scan the streams with cudaStreamQuery and give each idle
// one a copy and a kernel, with nothing else to do in between. The kernels take a few
// milliseconds each on all workers; the figure is the host thread's CPU time over the
// wall time of the run. Usage: poll_bench [launches, default 200] [streams, default 3]
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/launch.h"

namespace {

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

__global__ void work_kernel(const unsigned int* table, uint64_t* out, int steps) {
  unsigned g = blockIdx.x * blockDim.x + threadIdx.x;
  uint64_t x = table[g];
  for (int i = 0; i < steps; i++) x = x * 6364136223846793005ull + 1442695040888963407ull + (x >> 29);
  if (x == 42) out[0] = x;  // keeps the result alive, practically never stores
}

}  // namespace

int main(int argc, char** argv) {
  const int launches = argc > 1 ? atoi(argv[1]) : 200;
  const int num_streams = argc > 2 ? atoi(argv[2]) : 3;
  const int blocks = 512, threads = 256, steps = 2000;
  const size_t table_bytes = static_cast<size_t>(blocks) * threads * sizeof(unsigned int);
  std::vector<cudaStream_t> streams(num_streams);
  std::vector<unsigned int*> host(num_streams), device(num_streams);
  uint64_t* out;
  cudaMalloc(&out, sizeof(uint64_t));
  for (int i = 0; i < num_streams; i++) {
    cudaStreamCreate(&streams[i]);
    cudaHostAlloc(&host[i], table_bytes, 0);
    cudaMalloc(&device[i], table_bytes);
    for (int j = 0; j < blocks * threads; j++) host[i][j] = j;
  }
  launch(work_kernel, dim3(blocks), dim3(threads), 0, streams[0], device[0], out, steps);  // warm-up
  cudaThreadSynchronize();

  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_seconds();
  uint64_t queries = 0;
  for (int started = 0; started < launches;) {
    for (int i = 0; i < num_streams && started < launches; i++) {
      queries++;
      if (cudaStreamQuery(streams[i]) != cudaSuccess) continue;
      cudaMemcpyAsync(device[i], host[i], table_bytes, cudaMemcpyHostToDevice, streams[i]);
      launch(work_kernel, dim3(blocks), dim3(threads), 0, streams[i], device[i], out, steps);
      started++;
    }
  }
  cudaThreadSynchronize();
  const double cpu = thread_cpu_seconds() - cpu_start;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  printf("%d launches on %d streams: %.3f s wall, %.1f ms per kernel, %llu stream queries\n", launches, num_streams,
         wall, wall / launches * num_streams * 1e3, static_cast<unsigned long long>(queries));
  printf("host thread polling: %.4f s CPU = %.2f %% of a core\n", cpu, cpu / wall * 100);
  for (int i = 0; i < num_streams; i++) {
    cudaStreamDestroy(streams[i]);
    cudaFreeHost(host[i]);
    cudaFree(device[i]);
  }
  cudaFree(out);
  return 0;
}
