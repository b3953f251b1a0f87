// The kernels for any q below their bit limit: zorfel_71 (24-bit limbs in and out),
// zorfel_75 and zorfel_95. Arithmetic: generic_residue.h.
#include "kernels/generic_residue.h"
#include "kernels/result_buffer.h"
#include "kernels/tf_kernels_device.h"

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_71(unsigned int exponent, int72 k_origin, unsigned int* k_offsets,
                                               int low_bits, int144 start_power, unsigned int* results) {
  const int96 q = candidate_q(exponent, candidate_k(k_from_int72(k_origin), k_offsets[launch_thread_index()]));
  if (mul71_is_factor(q, exponent, low_bits, start_power)) {
    const int72 q24 = int72_of_int96(q);
    record_factor(results, q24.d2, q24.d1, q24.d0);
  }
}

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_75(unsigned int exponent, int96 k_origin, unsigned int* k_offsets,
                                               int low_bits, int192 start_power, unsigned int* results) {
  const uint64_t k0 = (uint64_t{k_origin.d1} << 32) | k_origin.d0;
  const int96 q = candidate_q(exponent, candidate_k(k0, k_offsets[launch_thread_index()]));
  if (mul75_is_factor(q, exponent, low_bits, start_power)) record_factor(results, q.d2, q.d1, q.d0);
}

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_95(unsigned int exponent, int96 k_origin, unsigned int* k_offsets,
                                               int low_bits, int192 start_power, unsigned int* results) {
  const uint64_t k0 = (uint64_t{k_origin.d1} << 32) | k_origin.d0;
  const int96 q = candidate_q(exponent, candidate_k(k0, k_offsets[launch_thread_index()]));
  if (mul95_is_factor(q, exponent, low_bits, start_power)) record_factor(results, q.d2, q.d1, q.d0);
}
