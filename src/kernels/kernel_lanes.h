// Lane entries of the candidate-test kernels: in the host build, the kernels that have
// one run W CUDA threads per call (kernels_cpu_sieve_lanes.cpp); the GPU has nothing to
// register.
#pragma once

#include <cstdint>

#include "core/device.h"
#include "core/wideint.h"
#include "core/witness_layout.h"

#if defined(ZORFEL_CUDA_BUILD)
inline void register_kernel_lane_entries() {}
// The GPU tests its survivor lists one candidate per thread; never called there.
ZORFEL_HD_INLINE void test_list_in_lanes(int, unsigned int, uint64_t, const unsigned short*, unsigned int, int, int192,
                                         int, unsigned int*, const witness_sink&) {}
ZORFEL_HD_INLINE unsigned int list_set_bits_host(const unsigned int*, unsigned int, unsigned short*, unsigned int) {
  return 0;
}
ZORFEL_HD_INLINE unsigned int count_set_bits_host(const unsigned int*, unsigned int) { return 0; }
#else
// Registers every lane entry with the host runtime; cheap after the first call.
void register_kernel_lane_entries();
// Tests the candidates k_block + CLASS_MODULUS * list[j], j < count, with the body of
// CPU-sieve kernel `kernel` (ids 2..9) in lanes and records their factors in results and
// their witnesses in the witness region: the host's test of a GPU-sieve kernel's
// survivor list.
void test_list_in_lanes(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list,
                        unsigned int count, int low_bits, int192 start_power, int range_shift, unsigned int* results,
                        const witness_sink& witnesses);
// Writes the positions 32 * w + b of the set bits b of words[w], w < count, in order to
// list (room for `room` entries, at least as many as there are set bits) and returns
// their number: a GPU-sieve block's survivor list on the host (survivor_list_lanes.cpp).
unsigned int list_set_bits_host(const unsigned int* words, unsigned int count, unsigned short* list, unsigned int room);
// The number of set bits of words[w], w < count, a vector at a time: a GPU-sieve block's
// survivor count on the host (survivor_list_lanes.cpp).
unsigned int count_set_bits_host(const unsigned int* words, unsigned int count);
// The same count in Highway's vectors on the target its dispatch picks, which
// count_set_bits_host() takes where the CPU has no AVX-512 VBMI2.
unsigned int count_set_bits_in_vectors(const unsigned int* words, unsigned int count);
// The instruction-set target the lane entries run on here ("AVX2", "NEON", ...).
const char* kernel_lane_target_name();
// The residue engine's side (kernels_engine_lanes.cpp): registers the CPU-sieve kernels'
// lane entries over the engine, and tests a survivor list as test_list_in_lanes() does.
// register_kernel_lane_entries() and test_list_in_lanes() call them while the engine is
// the host arithmetic in use (host_arithmetic.h).
void register_engine_lane_entries();
void test_list_on_engine(unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned int count,
                         unsigned int* results, const witness_sink& witnesses);
#endif
