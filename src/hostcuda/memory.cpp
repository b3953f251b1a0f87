// Device memory, page-locked host memory, copies and memsets of the host runtime.
// Both kinds of memory are 64-byte aligned host allocations; copies are memmove on
// the stream's executor (or at once when the device is idle).
#include <cstdlib>

#include "hostcuda/errors.h"
#include "hostcuda/sanitizer.h"
#include "hostcuda/streams.h"
#include "platform/platform.h"

namespace {

constexpr size_t memory_alignment = 64;

// Under AddressSanitizer an allocation has exactly the requested size, so that a kernel
// reading or writing one byte past its buffer is reported; otherwise it is rounded up to
// whole alignment units.
constexpr bool exact_bounds = hostcuda::address_sanitizer;

cudaError_t allocate(void** ptr, size_t bytes) {
  if (ptr == nullptr) return hostcuda::record_error(cudaErrorInvalidValue);
  *ptr = nullptr;
  size_t size = (bytes + memory_alignment - 1) / memory_alignment * memory_alignment;
  if (size < bytes) return hostcuda::record_error(cudaErrorMemoryAllocation);  // the rounding overflowed
  if (exact_bounds) size = bytes;
  if (size == 0) size = exact_bounds ? 1 : memory_alignment;
  *ptr = platform_aligned_alloc(memory_alignment, size);
  return *ptr != nullptr ? cudaSuccess : hostcuda::record_error(cudaErrorMemoryAllocation);
}

// Frees memory that queued work might still use: waits for the device first, as
// the CUDA runtime does.
cudaError_t release(void* ptr) {
  if (ptr == nullptr) return cudaSuccess;
  hostcuda::wait_for_device();
  platform_aligned_free(ptr);
  return cudaSuccess;
}

bool valid_kind(cudaMemcpyKind kind) { return kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault; }

cudaError_t check_copy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind) {
  if (!valid_kind(kind)) return hostcuda::record_error(cudaErrorInvalidMemcpyDirection);
  if (bytes > 0 && (dst == nullptr || src == nullptr)) return hostcuda::record_error(cudaErrorInvalidValue);
  return cudaSuccess;
}

}  // namespace

cudaError_t cudaMalloc(void** ptr, size_t bytes) { return allocate(ptr, bytes); }
cudaError_t cudaFree(void* ptr) { return release(ptr); }
cudaError_t cudaHostAlloc(void** ptr, size_t bytes, unsigned int) { return allocate(ptr, bytes); }
cudaError_t cudaFreeHost(void* ptr) { return release(ptr); }

cudaError_t cudaMemcpy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind) {
  cudaError_t e = check_copy(dst, src, bytes, kind);
  if (e != cudaSuccess) return e;
  hostcuda::run_synchronously({hostcuda::op_kind::copy, dst, src, bytes, 0, nullptr});
  return cudaSuccess;
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind, cudaStream_t stream) {
  cudaError_t e = check_copy(dst, src, bytes, kind);
  if (e != cudaSuccess) return e;
  return hostcuda::stream_enqueue(stream, {hostcuda::op_kind::copy, dst, src, bytes, 0, nullptr});
}

cudaError_t cudaMemset(void* ptr, int value, size_t bytes) {
  if (bytes > 0 && ptr == nullptr) return hostcuda::record_error(cudaErrorInvalidValue);
  hostcuda::run_synchronously({hostcuda::op_kind::set, ptr, nullptr, bytes, value, nullptr});
  return cudaSuccess;
}

cudaError_t cudaMemsetAsync(void* ptr, int value, size_t bytes, cudaStream_t stream) {
  if (bytes > 0 && ptr == nullptr) return hostcuda::record_error(cudaErrorInvalidValue);
  return hostcuda::stream_enqueue(stream, {hostcuda::op_kind::set, ptr, nullptr, bytes, value, nullptr});
}
