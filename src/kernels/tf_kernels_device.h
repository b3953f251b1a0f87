// Declarations of the nine CPU-sieve candidate-test kernels (kernel ids 1..9). Every
// thread tests the candidate k = k_origin + k_offsets[t] * CLASS_MODULUS,
// q = 2 * k * exponent + 1, and records q in results when it divides 2^exponent - 1.
// Launch: THREADS_PER_BLOCK threads per block, no dynamic shared memory.
#pragma once

#include "core/device.h"
#include "core/params.h"
#include "core/wideint.h"

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_71(unsigned int exponent, int72 k_origin, unsigned int* k_offsets,
                                               int low_bits, int144 start_power, unsigned int* results);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_75(unsigned int exponent, int96 k_origin, unsigned int* k_offsets,
                                               int low_bits, int192 start_power, unsigned int* results);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_95(unsigned int exponent, int96 k_origin, unsigned int* k_offsets,
                                               int low_bits, int192 start_power, unsigned int* results);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett76(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett77(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett79(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett87(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results, int range_shift);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett88(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results, int range_shift);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett92(unsigned int exponent, int96 k_origin,
                                                      unsigned int* k_offsets, int low_bits, int192 start_power,
                                                      unsigned int* results, int range_shift);
