// The GPU sieve's three steps: per exponent, per k_origin and per pass, each one
// kernel on the default stream followed by a full synchronisation, or for the last two
// only queued (results unchecked; a failed launch surfaces through cudaGetLastError in
// the class loop).
#include "gpusieve/gpusieve.h"
#include "gpusieve/sieve_kernels.h"
#include "gpusieve/sieve_layout.h"
#include "core/launch.h"

namespace {

// The kernels' names for the host runtime's check messages, given once.
bool name_all_kernels() {
  name_kernel(CalcModularInverses, "CalcModularInverses");
  name_kernel(CalcBitToClear, "CalcBitToClear");
  name_kernel(SegSieve, "SegSieve");
  return true;
}
void name_kernels() {
  static const bool named = name_all_kernels();
  (void)named;
}

}  // namespace

void gpu_sieve_start_exponent(const device_context& device, unsigned int exponent) {
  name_kernels();
  if (exponent == inverse_exponent) return;
  inverse_exponent = exponent;
  launch(CalcModularInverses, dim3(sieve_rows + 1), dim3(THREADS_PER_BLOCK), 0, static_cast<cudaStream_t>(0), exponent,
         device.d_rowinfo);
  cudaThreadSynchronize();
}

void gpu_sieve_queue_start_class(const device_context& device, unsigned int exponent, uint64_t k_origin) {
  int96 k;
  k.d0 = static_cast<unsigned int>(k_origin);
  k.d1 = static_cast<unsigned int>(k_origin >> 32);
  k.d2 = 0;
  name_kernels();
  launch(CalcBitToClear, dim3(sieve_rows + 1), dim3(THREADS_PER_BLOCK), 0, static_cast<cudaStream_t>(0), exponent, k,
         device.d_rowinfo, device.d_pinfo);
}

void gpu_sieve_start_class(const device_context& device, unsigned int exponent, uint64_t k_origin) {
  gpu_sieve_queue_start_class(device, exponent, k_origin);
  cudaThreadSynchronize();
}

void gpu_sieve_queue_fill(const run_settings& settings, const device_context& device, uint64_t bits) {
  const uint64_t size = static_cast<uint64_t>(settings.gpu_sieve_size);
  const uint64_t covered = bits < size ? bits : size;
  const unsigned int blocks = static_cast<unsigned int>((covered + 65535) >> 16);
  name_kernels();
  launch(SegSieve, dim3(blocks), dim3(THREADS_PER_BLOCK), 0, static_cast<cudaStream_t>(0), device.d_sieve_bits,
         device.d_pinfo, sieve_rows);
}

void gpu_sieve_fill(const run_settings& settings, const device_context& device, uint64_t bits) {
  gpu_sieve_queue_fill(settings, device, bits);
  cudaThreadSynchronize();
}
