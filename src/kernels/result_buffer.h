// The device side of the result buffer, the witness region and the candidate table:
// which candidate a thread tests, and how a found factor or witness is recorded.
//   word 0: factor count (atomic, wraps to 0 once it has reached RESULT_COUNT_LIMIT);
//   words 3n+1, 3n+2, 3n+3: factor n for n < RESULT_SLOTS, most significant limb first.
#pragma once

#include <cstdint>

#include "core/device.h"
#include "core/launch_geometry.h"
#include "core/result_layout.h"
#include "core/sieve_geometry.h"
#include "core/wideint.h"
#include "core/witness_layout.h"

// k = k_origin + offset * CLASS_MODULUS (modulo 2^64).
ZORFEL_HD_INLINE uint64_t candidate_k(uint64_t k_origin, unsigned int offset) {
  return k_origin + uint64_t{offset} * static_cast<unsigned int>(CLASS_MODULUS);
}

// Counts the factor and stores its three limbs (most significant first) in its slot
// when the old count chose one of the RESULT_SLOTS slots.
ZORFEL_DEVICE_INLINE void record_factor(unsigned int* results, unsigned int limb2, unsigned int limb1,
                                        unsigned int limb0) {
  const unsigned int n = atomicInc(&results[0], RESULT_COUNT_LIMIT);
  if (n < static_cast<unsigned int>(RESULT_SLOTS)) {
    results[3 * n + 1] = limb2;
    results[3 * n + 2] = limb1;
    results[3 * n + 3] = limb0;
  }
}

// Records q in the witness region when its residue (low words r0, r1) makes it one and
// it lies in the stage's range: the count always, q in its slot while there is one.
ZORFEL_DEVICE_INLINE void record_witness_if(const witness_sink& witnesses, unsigned int r0, unsigned int r1, int96 q) {
  if (witness_residue_matches(witnesses, r0, r1) && witness_in_range(witnesses, q)) {
    const unsigned int n = atomicAdd(&witnesses.region[0], 1u);
    if (n < static_cast<unsigned int>(WITNESS_SLOTS)) {
      witnesses.region[3 * n + 1] = q.d2;
      witnesses.region[3 * n + 2] = q.d1;
      witnesses.region[3 * n + 3] = q.d0;
    }
  }
}

// Index of the calling thread in the launch.
ZORFEL_DEVICE_INLINE unsigned int launch_thread_index() {
  return blockIdx.x * static_cast<unsigned int>(THREADS_PER_BLOCK) + threadIdx.x;
}
