// The host's residue engine for x86-64 CPUs with AVX2 or AVX-512 but no IFMA: 2^exponent
// mod q for many q at once by Montgomery multiplication in 30-bit limbs with 32x32->64
// vector multiplies, three limbs (R = 2^90) for groups whose q all lie below 2^87 and four
// (R = 2^120) above. One Highway source serves both instruction sets, picked at run time;
// it runs where Highway's dispatch picks AVX2 or better. Host build only (the CUDA build
// does not compile it).
#pragma once

#include "core/wideint.h"

// True when the dispatched target runs the engine (x86-64 with AVX2 or AVX-512).
bool mont30_engine_available();

// The instruction set the engine runs on ("AVX2", "AVX-512"), nullptr where it does not run.
const char* mont30_engine_target();

// residues[i] = 2^exponent mod q[i] for i < count. Precondition:
// mont30_engine_available(), exponent > 0, every q[i] odd and below 2^96.
void mont30_pow2_mod(unsigned int exponent, const int96* q, int96* residues, unsigned int count);
