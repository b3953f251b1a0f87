// The host's residue engine for CPUs with AVX-512 IFMA: 2^exponent mod q for many q at
// once by Montgomery multiplication in 52-bit limbs (R = 2^104), 64 candidates per
// group in eight interleaved vectors. The vector code is its own translation unit,
// compiled for AVX-512 and reached only through these plain functions, which check the
// CPU first. Host build only (the CUDA build does not compile it).
#pragma once

#include "core/wideint.h"

// Which squaring the engine runs: by_size takes the one with a product fewer for groups
// whose q are all below 2^76; full always takes the one for any q below 2^96.
enum class mont52_squaring { by_size, full };

// True when this build has the engine and the CPU runs it (AVX-512 F, DQ and IFMA).
bool mont52_engine_available();

// residues[i] = 2^exponent mod q[i] for i < count. Precondition:
// mont52_engine_available(), exponent > 0, every q[i] odd and below 2^96.
void mont52_pow2_mod(unsigned int exponent, const int96* q, int96* residues, unsigned int count,
                     mont52_squaring squaring = mont52_squaring::by_size);
