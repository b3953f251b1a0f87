// Declarations of the candidate-test kernels.
//
// CPU-sieve kernels (ids 1..9): every thread tests the candidate
// k = k_origin + k_offsets[t] * CLASS_MODULUS, q = 2 * k * exponent + 1, and records q in
// results when it divides 2^exponent - 1. Launch: THREADS_PER_BLOCK threads per block, no
// dynamic shared memory.
//
// GPU-sieve kernels (ids 10..17): block b tests the set bits b * bits_per_block ...
// b * bits_per_block + bits_per_block - 1 of sieve_words; bit i stands for
// k = k_origin + CLASS_MODULUS * i. The test of each candidate is the CPU-sieve
// counterpart's. Launch: THREADS_PER_BLOCK threads per block; the dynamic share holds the
// block's survivor list (two bytes per entry); blocks with more survivors than it holds
// work through them in rounds.
#pragma once

#include "core/device.h"
#include "core/params.h"
#include "core/wideint.h"
#include "kernels/kernel_list.h"

#define ZORFEL_TABLE_KERNEL_PARAMS                                                                         \
  unsigned int exponent, int96 k_origin, unsigned int *k_offsets, int low_bits, int192 start_power, \
      unsigned int *results
#define ZORFEL_SIEVE_KERNEL_PARAMS                                                                         \
  unsigned int exponent, int96 k_origin, unsigned int *sieve_words, unsigned int bits_per_block, int low_bits, \
      int192 start_power, unsigned int *results

__global__ void ZORFEL_KERNEL_BOUNDS zorfel_71(unsigned int exponent, int72 k_origin, unsigned int* k_offsets,
                                               int low_bits, int144 start_power, unsigned int* results);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_75(ZORFEL_TABLE_KERNEL_PARAMS);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_95(ZORFEL_TABLE_KERNEL_PARAMS);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett76(ZORFEL_TABLE_KERNEL_PARAMS);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett77(ZORFEL_TABLE_KERNEL_PARAMS);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett79(ZORFEL_TABLE_KERNEL_PARAMS);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett87(ZORFEL_TABLE_KERNEL_PARAMS, int range_shift);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett88(ZORFEL_TABLE_KERNEL_PARAMS, int range_shift);
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_barrett92(ZORFEL_TABLE_KERNEL_PARAMS, int range_shift);

__global__ void GS_TEST_KERNEL_BOUNDS zorfel_75_gs(ZORFEL_SIEVE_KERNEL_PARAMS);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_95_gs(ZORFEL_SIEVE_KERNEL_PARAMS);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett76_gs(ZORFEL_SIEVE_KERNEL_PARAMS);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett77_gs(ZORFEL_SIEVE_KERNEL_PARAMS);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett79_gs(ZORFEL_SIEVE_KERNEL_PARAMS);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett87_gs(ZORFEL_SIEVE_KERNEL_PARAMS, int range_shift);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett88_gs(ZORFEL_SIEVE_KERNEL_PARAMS, int range_shift);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett92_gs(ZORFEL_SIEVE_KERNEL_PARAMS, int range_shift);
