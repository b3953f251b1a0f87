// The nine CPU-sieve kernels: each is one thread of its body (table_kernel_bodies.h),
// the same body the host runtime's lane entries run for W threads at once.
#include "kernels/arith96.h"
#include "kernels/table_kernel_bodies.h"
#include "kernels/tf_kernels_device.h"

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_75(ZORFEL_TABLE_KERNEL_PARAMS) {
  mul75_table_body<arith96>(launch_thread_index(), 1u, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_95(ZORFEL_TABLE_KERNEL_PARAMS) {
  mul95_table_body<arith96>(launch_thread_index(), 1u, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett76(ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_table_body<arith96, BARRETT_DOUBLE_A>(launch_thread_index(), 1u, exponent, k_origin, k_offsets, low_bits,
                                                start_power, results);
}
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett77(ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_table_body<arith96, BARRETT_DOUBLE_B>(launch_thread_index(), 1u, exponent, k_origin, k_offsets, low_bits,
                                                start_power, results);
}
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett79(ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_table_body<arith96, BARRETT_FLOAT_STEP>(launch_thread_index(), 1u, exponent, k_origin, k_offsets, low_bits,
                                                  start_power, results);
}
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett87(ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_shifted_table_body<arith96, BARRETT_DOUBLE_A>(launch_thread_index(), 1u, exponent, k_origin, k_offsets,
                                                        low_bits, start_power, results, range_shift);
}
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett88(ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_shifted_table_body<arith96, BARRETT_DOUBLE_B>(launch_thread_index(), 1u, exponent, k_origin, k_offsets,
                                                        low_bits, start_power, results, range_shift);
}
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett92(ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_shifted_table_body<arith96, BARRETT_FLOAT_STEP>(launch_thread_index(), 1u, exponent, k_origin, k_offsets,
                                                          low_bits, start_power, results, range_shift);
}
// 24-bit limbs in (k_origin, start power) and out (the recorded factor).
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_71(unsigned int exponent, int72 k_origin, unsigned int* k_offsets,
                                               int low_bits, int144 start_power, unsigned int* results) {
  mul71_table_body<arith96>(launch_thread_index(), 1u, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
