// The GPU-sieve candidate-test kernels (kernel ids 10..17). Block b tests the set bits
// b * bits_per_block ... b * bits_per_block + bits_per_block - 1 of sieve_words; bit i
// stands for k = k_origin + CLASS_MODULUS * i. The test of each candidate is the one
// of the CPU-sieve counterpart (same arithmetic helpers).
// Launch: THREADS_PER_BLOCK threads per block; a dynamic share of at least
// GS_LIST_BYTES_PER_BIT_MIN * bits_per_block bytes holds the block's survivor list.
#pragma once

#include <cstddef>

#include "kernels/tf_kernels.h"
#include "core/device.h"
#include "core/params.h"
#include "core/wideint.h"

// The smallest dynamic share any launch gets is 88 bytes per 100 bits (the pipeline's
// table); the survivor list uses two bytes per entry, so it holds at least 0.44 entries
// per bit. Blocks with more survivors work through them in several rounds.
constexpr unsigned int GS_LIST_BYTES_PER_100_BITS_MIN = 88;

__global__ void GS_TEST_KERNEL_BOUNDS zorfel_75_gs(unsigned int exponent, int96 k_origin, unsigned int* sieve_words,
                                                   unsigned int bits_per_block, int low_bits, int192 start_power,
                                                   unsigned int* results);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_95_gs(unsigned int exponent, int96 k_origin, unsigned int* sieve_words,
                                                   unsigned int bits_per_block, int low_bits, int192 start_power,
                                                   unsigned int* results);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett76_gs(unsigned int exponent, int96 k_origin,
                                                          unsigned int* sieve_words, unsigned int bits_per_block,
                                                          int low_bits, int192 start_power, unsigned int* results);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett77_gs(unsigned int exponent, int96 k_origin,
                                                          unsigned int* sieve_words, unsigned int bits_per_block,
                                                          int low_bits, int192 start_power, unsigned int* results);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett79_gs(unsigned int exponent, int96 k_origin,
                                                          unsigned int* sieve_words, unsigned int bits_per_block,
                                                          int low_bits, int192 start_power, unsigned int* results);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett87_gs(unsigned int exponent, int96 k_origin,
                                                          unsigned int* sieve_words, unsigned int bits_per_block,
                                                          int low_bits, int192 start_power, unsigned int* results,
                                                          int range_shift);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett88_gs(unsigned int exponent, int96 k_origin,
                                                          unsigned int* sieve_words, unsigned int bits_per_block,
                                                          int low_bits, int192 start_power, unsigned int* results,
                                                          int range_shift);
__global__ void GS_TEST_KERNEL_BOUNDS zorfel_barrett92_gs(unsigned int exponent, int96 k_origin,
                                                          unsigned int* sieve_words, unsigned int bits_per_block,
                                                          int low_bits, int192 start_power, unsigned int* results,
                                                          int range_shift);

// Queues GPU-sieve kernel kernel_id (10..17) on the default stream with blocks blocks and
// shared_bytes of dynamic shared memory. Returns 0, or 1 for an id outside 10..17.
int launch_gpu_sieve_kernel(int kernel_id, int blocks, size_t shared_bytes, const tf_kernel_args* args,
                            unsigned int* sieve_words, unsigned int bits_per_block);
