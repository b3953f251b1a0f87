// The entry of the AVX-512 translation unit of the residue engine, called only through
// mont52_residue.h once the CPU is known to have AVX-512 F, DQ and IFMA.
#pragma once

#include <cstdint>

#include "core/wideint.h"

// True when the unit was compiled with the AVX-512 body (x86-64 host builds).
bool mont52_avx512_compiled();
// mont52_pow2_mod() with the same preconditions; narrow_allowed lets groups of q below
// 2^76 take the squaring with a product fewer.
void mont52_pow2_mod_avx512(unsigned int exponent, const int96* q, int96* residues, unsigned int count,
                            bool narrow_allowed);
// mont52_test_candidates() with the same preconditions, for either width of offsets.
void mont52_test_candidates_avx512(unsigned int exponent, uint64_t k0, unsigned int modulus,
                                   const unsigned int* offsets, unsigned int count, uint64_t witness_mask,
                                   uint64_t witness_match, uint64_t* flags, int96* residues, bool narrow_allowed);
void mont52_test_candidates_avx512(unsigned int exponent, uint64_t k0, unsigned int modulus,
                                   const unsigned short* offsets, unsigned int count, uint64_t witness_mask,
                                   uint64_t witness_match, uint64_t* flags, int96* residues, bool narrow_allowed);
