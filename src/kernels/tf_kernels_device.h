// Declarations of the candidate-test kernels, one for each line of the kernel list.
//
// CPU-sieve kernels (ids 1..9): every thread tests the candidate
// k = k_origin + k_offsets[t] * CLASS_MODULUS, q = 2 * k * exponent + 1, and records q in
// results when it divides 2^exponent - 1, and in the witness region of `witnesses` when
// its residue is a witness's (core/witness_layout.h). Launch: THREADS_PER_BLOCK threads per block, no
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
#include "core/wideint.h"
#include "core/witness_layout.h"
#include "kernels/kernel_list.h"

#define ZORFEL_TABLE_KERNEL_PARAMS                                                                  \
  unsigned int exponent, int96 k_origin, unsigned int *k_offsets, int low_bits, int192 start_power, \
      unsigned int *results
#define ZORFEL_SIEVE_KERNEL_PARAMS                                                                             \
  unsigned int exponent, int96 k_origin, unsigned int *sieve_words, unsigned int bits_per_block, int low_bits, \
      int192 start_power, unsigned int *results

// By kind of the kernel list: the parameter list, and for the CPU-sieve kinds the
// parameters passed on to a body.
// clang-format off
#define ZORFEL_PARAMS_OF_TABLE24                                                                    \
  unsigned int exponent, int72 k_origin, unsigned int* k_offsets, int low_bits, int144 start_power, \
      unsigned int* results, witness_sink witnesses
#define ZORFEL_PARAMS_OF_TABLE          ZORFEL_TABLE_KERNEL_PARAMS, witness_sink witnesses
#define ZORFEL_PARAMS_OF_TABLE_SHIFTED  ZORFEL_TABLE_KERNEL_PARAMS, int range_shift, witness_sink witnesses
#define ZORFEL_PARAMS_OF_SIEVE          ZORFEL_SIEVE_KERNEL_PARAMS, witness_sink witnesses
#define ZORFEL_PARAMS_OF_SIEVE_SHIFTED  ZORFEL_SIEVE_KERNEL_PARAMS, int range_shift, witness_sink witnesses
#define ZORFEL_ARGS_OF_TABLE24          exponent, k_origin, k_offsets, low_bits, start_power, results, witnesses
#define ZORFEL_ARGS_OF_TABLE            exponent, k_origin, k_offsets, low_bits, start_power, results, witnesses
#define ZORFEL_ARGS_OF_TABLE_SHIFTED    exponent, k_origin, k_offsets, low_bits, start_power, results, range_shift, witnesses
// clang-format on

#define ZORFEL_DECLARE_KERNEL(id, constant, name, function, kind, ...)                                             \
  __global__ void ZORFEL_IF_CPU_SIEVE(kind, ZORFEL_KERNEL_BOUNDS) ZORFEL_IF_GPU_SIEVE(kind, GS_TEST_KERNEL_BOUNDS) \
      function(ZORFEL_PARAMS_OF_##kind);
ZORFEL_KERNEL_LIST(ZORFEL_DECLARE_KERNEL)
#undef ZORFEL_DECLARE_KERNEL
