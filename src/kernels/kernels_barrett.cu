// The six Barrett kernels, zorfel_barrett76 ... zorfel_barrett92. Arithmetic:
// barrett_residue.h.
#include "kernels/barrett_residue.h"
#include "kernels/result_buffer.h"
#include "kernels/tf_kernels_device.h"

namespace {
ZORFEL_DEVICE_INLINE int96 thread_candidate(unsigned int exponent, int96 k_origin, const unsigned int* k_offsets) {
  const uint64_t k0 = (uint64_t{k_origin.d1} << 32) | k_origin.d0;
  return candidate_q(exponent, candidate_k(k0, k_offsets[launch_thread_index()]));
}
}  // namespace

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett76(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results) {
  const int96 q = thread_candidate(exponent, k_origin, k_offsets);
  if (barrett76_is_factor(q, exponent, low_bits, start_power)) record_factor(results, q.d2, q.d1, q.d0);
}

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett77(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results) {
  const int96 q = thread_candidate(exponent, k_origin, k_offsets);
  if (barrett77_is_factor(q, exponent, low_bits, start_power)) record_factor(results, q.d2, q.d1, q.d0);
}

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett79(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results) {
  const int96 q = thread_candidate(exponent, k_origin, k_offsets);
  if (barrett79_is_factor(q, exponent, low_bits, start_power)) record_factor(results, q.d2, q.d1, q.d0);
}

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett87(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results, int range_shift) {
  const int96 q = thread_candidate(exponent, k_origin, k_offsets);
  if (barrett87_is_factor(q, exponent, low_bits, start_power, range_shift)) record_factor(results, q.d2, q.d1, q.d0);
}

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett88(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results, int range_shift) {
  const int96 q = thread_candidate(exponent, k_origin, k_offsets);
  if (barrett88_is_factor(q, exponent, low_bits, start_power, range_shift)) record_factor(results, q.d2, q.d1, q.d0);
}

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett92(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results, int range_shift) {
  const int96 q = thread_candidate(exponent, k_origin, k_offsets);
  if (barrett92_is_factor(q, exponent, low_bits, start_power, range_shift)) record_factor(results, q.d2, q.d1, q.d0);
}
