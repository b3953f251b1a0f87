// The residue engine's frame in vector form: the candidates of a call and the widened
// survivor list, for the engine's backend of the kernels' common body
// (kernels_engine_lanes.cpp). AVX-512 code in engine_frame_avx512_lanes.cpp, called only
// where the CPU has the IFMA engine (so AVX-512 F and DQ). Host build only.
#pragma once

#include <cstdint>

#include "core/wideint.h"

// q[i] = 2 k exponent + 1 for k = k0 + modulus * offsets[i] (modulo 2^64), q modulo 2^96,
// i < count: candidate_q(exponent, candidate_k(k0, offsets[i])) for modulus CLASS_MODULUS.
void engine_frame_candidates(unsigned int exponent, uint64_t k0, const unsigned int* offsets, unsigned int count,
                             unsigned int modulus, int96* q);
// offsets[i] = list[i], i < count: a survivor list widened for engine_frame_candidates(),
// stored the way that function loads it.
void engine_frame_offsets(const unsigned short* list, unsigned int count, unsigned int* offsets);
