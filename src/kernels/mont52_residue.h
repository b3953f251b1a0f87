// The host's residue engine for CPUs with AVX-512 IFMA: 2^exponent mod q for many q at
// once by Montgomery multiplication in 52-bit limbs (R = 2^104), 64 candidates per
// group in eight interleaved vectors. The vector code is its own translation unit,
// compiled for AVX-512 and reached only through these plain functions, which check the
// CPU first. Host build only (the CUDA build does not compile it).
#pragma once

#include <cstdint>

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

// The engine's own test of candidates q_i = 2 k_i exponent + 1, k_i = k0 + modulus *
// offsets[i] (modulo 2^64, q modulo 2^96), i < count: q is formed and its residue
// r_i = 2^exponent mod q_i tested inside the engine, and only the lanes worth recording
// come out. Bit i % 64 of flags[i / 64] is set when r_i is 1 or (r_i mod 2^64) &
// witness_mask == witness_match, clear otherwise (and past count); residues[i]
// is r_i for every flagged i (other records may be written too, or left alone).
// Precondition: as mont52_pow2_mod() for every q_i; flags has room for (count + 63) / 64
// words, residues for count records.
void mont52_test_candidates(unsigned int exponent, uint64_t k0, unsigned int modulus, const unsigned int* offsets,
                            unsigned int count, uint64_t witness_mask, uint64_t witness_match, uint64_t* flags,
                            int96* residues);
void mont52_test_candidates(unsigned int exponent, uint64_t k0, unsigned int modulus, const unsigned short* offsets,
                            unsigned int count, uint64_t witness_mask, uint64_t witness_match, uint64_t* flags,
                            int96* residues);
