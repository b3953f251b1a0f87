// Provisional synchronous host runtime: every operation runs at once on the calling
// thread. The full runtime (streams with executor threads, worker pool, fibers)
// replaces this file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostcuda/device_host.h"
#include "hostcuda/launch_host.h"
#include "hostcuda/runtime.h"

// Carries out kernels and memory operations directly on the calling thread, so each is finished
// when its call returns and the wait and query functions only report success. A launch publishes
// its sizes and share through thread-local variables, then steps the index variables through every
// block and thread before each call of the body, which can read its position from them. Failures
// go into a last error kept per host thread, the only way a launch, which returns nothing, can
// report one.
thread_local uint3 threadIdx;
thread_local uint3 blockIdx;
thread_local dim3 blockDim;
thread_local dim3 gridDim;

namespace hostcuda {
thread_local unsigned char* dynamic_shared_memory = nullptr;
struct stream {
  int id;
};
}  // namespace hostcuda

namespace {
thread_local cudaError_t last_error = cudaSuccess;
cudaError_t fail(cudaError_t e) {
  last_error = e;
  return e;
}
}  // namespace

// A barrier would have to pause one thread while the others catch up, but enqueue_launch runs each
// body to its end before starting the next, so the program stops here.
void __syncthreads() {
  fprintf(stderr, "provisional host runtime: __syncthreads() unsupported\n");
  abort();
}

void hostcuda::enqueue_launch(cudaStream_t, dim3 grid, dim3 block, size_t shared_bytes, std::function<void()> body) {
  // A zero in any block dimension makes the product 0 and is refused; 32 x 32 x 1 = 1024 still
  // passes. A zero grid dimension is no error: the loops then run nothing.
  if (block.x * block.y * block.z == 0 || block.x * block.y * block.z > 1024 || shared_bytes > 49152) {
    last_error = cudaErrorInvalidConfiguration;
    return;
  }
  // One buffer per host thread serves all its launches and is not cleared between blocks, so a
  // block can find values left by the one before.
  static thread_local unsigned char shared[49152];
  dynamic_shared_memory = shared;
  gridDim = grid;
  blockDim = block;
  for (unsigned bz = 0; bz < grid.z; bz++)
    for (unsigned by = 0; by < grid.y; by++)
      for (unsigned bx = 0; bx < grid.x; bx++) {
        blockIdx = {bx, by, bz};
        for (unsigned tz = 0; tz < block.z; tz++)
          for (unsigned ty = 0; ty < block.y; ty++)
            for (unsigned tx = 0; tx < block.x; tx++) {
              threadIdx = {tx, ty, tz};
              body();
            }
      }
}

cudaError_t cudaRuntimeGetVersion(int* v) { *v = 12050; return cudaSuccess; }
cudaError_t cudaDriverGetVersion(int* v) { *v = 12050; return cudaSuccess; }
cudaError_t cudaGetDeviceCount(int* c) { *c = 1; return cudaSuccess; }
cudaError_t cudaSetDevice(int d) { return d == 0 ? cudaSuccess : fail(cudaErrorInvalidDevice); }
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* p, int d) {
  if (d != 0) return fail(cudaErrorInvalidDevice);
  // Fields not set below read as zero.
  memset(p, 0, sizeof(*p));
  snprintf(p->name, sizeof(p->name), "host CPU (1 threads)");
  p->major = 8;
  p->minor = 9;
  p->maxThreadsPerBlock = 1024;
  p->sharedMemPerMultiprocessor = 102400;
  p->sharedMemPerBlock = 49152;
  p->multiProcessorCount = 1;
  return cudaSuccess;
}
cudaError_t cudaSetDeviceFlags(unsigned int) { return cudaSuccess; }
cudaError_t cudaThreadSetCacheConfig(cudaFuncCache) { return cudaSuccess; }
cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache) { return cudaSuccess; }
cudaError_t cudaStreamCreate(cudaStream_t* s) { *s = new hostcuda::stream{1}; return cudaSuccess; }
cudaError_t cudaStreamDestroy(cudaStream_t s) { delete s; return cudaSuccess; }
cudaError_t cudaStreamQuery(cudaStream_t) { return cudaSuccess; }
cudaError_t cudaStreamSynchronize(cudaStream_t) { return cudaSuccess; }
cudaError_t cudaThreadSynchronize() { return cudaSuccess; }
cudaError_t cudaDeviceSynchronize() { return cudaSuccess; }
// aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 100 becomes
// 128.
cudaError_t cudaMalloc(void** p, size_t n) {
  *p = aligned_alloc(64, (n + 63) / 64 * 64);
  return *p ? cudaSuccess : fail(cudaErrorMemoryAllocation);
}
cudaError_t cudaFree(void* p) { free(p); return cudaSuccess; }
cudaError_t cudaHostAlloc(void** p, size_t n, unsigned int) { return cudaMalloc(p, n); }
cudaError_t cudaFreeHost(void* p) { free(p); return cudaSuccess; }
cudaError_t cudaMemcpy(void* d, const void* s, size_t n, cudaMemcpyKind) { memcpy(d, s, n); return cudaSuccess; }
cudaError_t cudaMemcpyAsync(void* d, const void* s, size_t n, cudaMemcpyKind, cudaStream_t) { memcpy(d, s, n); return cudaSuccess; }
cudaError_t cudaMemset(void* p, int v, size_t n) { memset(p, v, n); return cudaSuccess; }
cudaError_t cudaMemsetAsync(void* p, int v, size_t n, cudaStream_t) { memset(p, v, n); return cudaSuccess; }
// Reading the error also resets it, unlike cudaPeekAtLastError.
cudaError_t cudaGetLastError() { cudaError_t e = last_error; last_error = cudaSuccess; return e; }
cudaError_t cudaPeekAtLastError() { return last_error; }
const char* cudaGetErrorString(cudaError_t e) { return e == cudaSuccess ? "no error" : "error"; }
