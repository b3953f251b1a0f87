// The candidate-test kernels, one row each: everything the program knows of a kernel
// besides its arithmetic. The kernel choice, the range checks, the launches, the
// read-back of the result slots and the self-test all read this table; its rows come
// from the kernel list (kernel_list.h), so a new kernel is one line there and one
// residue function.
#pragma once

#include <cstddef>

#include "core/cuda.h"
#include "core/uint128.h"
#include "core/wideint.h"
#include "kernels/kernel_list.h"
#include "kernels/tf_kernels.h"

// Where a kernel's candidates come from.
enum kernel_sieve {
  SIEVED_ON_CPU = 0,  // a table of k offsets filled by the CPU sieve
  SIEVED_ON_GPU = 1,  // the GPU sieve's bit array
};

// One launch as the table's entries take it.
struct kernel_launch_request {
  cudaStream_t stream;  // CPU-sieve kernels; GPU-sieve kernels run on the default stream
  int blocks;
  size_t shared_bytes;  // dynamic share (GPU-sieve kernels: the survivor list)
  const tf_kernel_args* args;
  unsigned int* candidates;     // the k offset table or the sieve bit words
  unsigned int bits_per_block;  // GPU-sieve kernels only
};
typedef void (*kernel_launch_fn)(const kernel_launch_request* request);

struct kernel_info {
  int id;
  const char* name;
  int bit_min_floor;    // smallest bit_min its arithmetic takes (0: any)
  int bit_max_limit;    // largest bit_max
  bool one_level_only;  // only stages of one bit level (bit_max = bit_min + 1)
  int limb_bits;        // limb width of q and of its result slots: 24 or 32
  bool range_shift;     // takes range_shift = bit_min - 63
  kernel_sieve sieve;
  int twin;            // the GPU-sieve twin of a CPU-sieve kernel and back (KERNEL_AUTO: none)
  int preference;      // place in the automatic choice among kernels of its sieve (1 first, 0 never)
  int preference_cc1;  // the same on devices of compute capability 1.x
  int selftest_place;  // place in the order the self-test runs a case's kernels (1 first)
  kernel_launch_fn launch;
};

// The row of kernel id, nullptr for ids outside 1..KERNEL_ID_MAX.
const kernel_info* kernel_info_of(int id);

// Name text of a kernel id; "UNKNOWN kernel" for any id outside 1..KERNEL_ID_MAX.
const char* kernel_name_text(int id);

// 1 when the kernel's arithmetic takes the stage bit_min .. bit_max, else 0 (the sieve's
// own conditions are the caller's).
int kernel_range_allows(const kernel_info* kernel, int bit_min, int bit_max);

// Factor i (0 <= i < RESULT_SLOTS) of a host copy of the result buffer, read with the
// limb width of kernel_id: limb 0 from word 3i+3, limb 1 from word 3i+2, limb 2 from
// word 3i+1. An id outside the table reads 32-bit limbs.
int192 result_factor_int192(int kernel_id, const unsigned int* res, int i);

// The three words (most significant limb first, as in the slots) in which kernel_id
// records q (q < 2^96).
void result_slot_words(int kernel_id, uint128 q, unsigned int words[3]);
