// Host interface of the candidate-test kernels, for the class pipelines and the
// self-test:
//
//   void compute_start_power(unsigned int exponent, int bit_min, int* low_bits, int* h);
//   int192 start_power_int192(int h);            // 2^h in 32-bit limbs (ids 2..17)
//   int144 start_power_int144(int h);            // 2^h in 24-bit limbs (id 1)
//   int72 k_origin_int72(uint64_t k);            // k_origin argument of zorfel_71
//   int96 k_origin_int96(uint64_t k);            // k_origin argument of the others
//   int launch_cpu_sieve_kernel(...), int launch_gpu_sieve_kernel(...)
// The facts of each kernel (range, limb width, preference) are in kernel_table.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cuda.h"
#include "core/wideint.h"
#include "core/witness_layout.h"
#include "kernels/kernel_list.h"

// Per-launch arguments as the pipeline knows them; the launch forms each kernel's
// parameter list from them.
struct tf_kernel_args {
  unsigned int exponent;
  uint64_t k_origin;                          // the k of table offset 0
  int low_bits;                               // exponent bits below the start power
  int start_power_exp;                        // h: the start power is 2^h
  int bit_min;                                // lower bit level of the stage (range_shift = bit_min - 63)
  unsigned int* d_results;                    // device result buffer, RESULT_WORDS words
  witness_sink witnesses = WITNESS_SINK_OFF;  // the witness region and its test (off: none kept)
};

// The start power of an exponent: h = the top bits of exponent (at least 20 and at
// least bit_min, as long as bits remain), low_bits = the number of bits below them,
// so that exponent = h * 2^low_bits + (exponent mod 2^low_bits). exponent > 0.
void compute_start_power(unsigned int exponent, int bit_min, int* low_bits, int* h);

// 2^h as a wide integer with exactly one bit set, 0 <= h < 192 (24-bit limbs: h < 144).
int192 start_power_int192(int h);
int144 start_power_int144(int h);

// The k_origin argument: 24-bit limbs for zorfel_71, low and high 32 bits otherwise.
int72 k_origin_int72(uint64_t k);
int96 k_origin_int96(uint64_t k);

// Queues CPU-sieve kernel kernel_id on stream: blocks blocks of THREADS_PER_BLOCK
// threads, no dynamic shared memory, testing d_ktab[0 .. blocks * THREADS_PER_BLOCK - 1].
// Returns 0, or 1 when kernel_id is no CPU-sieve kernel (nothing is launched). Launch
// errors are left for cudaGetLastError.
int launch_cpu_sieve_kernel(int kernel_id, cudaStream_t stream, int blocks, const tf_kernel_args* args,
                            const unsigned int* d_ktab);

// Queues GPU-sieve kernel kernel_id on the default stream with blocks blocks and
// shared_bytes of dynamic shared memory, the room of each block's survivor list (two
// bytes per entry). Returns 0, or 1 when kernel_id is no GPU-sieve kernel or the share
// holds no entry (nothing is launched).
int launch_gpu_sieve_kernel(int kernel_id, int blocks, size_t shared_bytes, const tf_kernel_args* args,
                            unsigned int* sieve_words, unsigned int bits_per_block);
