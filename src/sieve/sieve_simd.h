// Vector passes of the CPU sieve, each on the best instruction set the CPU has
// (Highway's run-time dispatch; one source in sieve_simd.cpp).
#pragma once

#include <cstdint>

#include "core/sieve_geometry.h"

// Lanes of 32 bits per vector at most (AVX-512); wider vectors are capped to this.
constexpr int SIMD_LANES_MAX = 16;
// Words the stream pass writes: the block rounded up to whole vectors of SIMD_LANES_MAX.
constexpr int SIMD_BLOCK_WORDS = ((SIEVE_SIZE + 31) / 32 + SIMD_LANES_MAX - 1) / SIMD_LANES_MAX * SIMD_LANES_MAX;

// bits[w] = pattern[w] AND, for every stream t < count, the 32 bits of stream t that
// start w words after bit positions[t], for w < SIMD_BLOCK_WORDS. Stream t repeats
// every periods[t] words (at least SIMD_LANES_MAX); streams[t] holds periods[t] +
// SIMD_LANES_MAX + 1 words (one period and the start of the next), positions[t] is
// below 32 * periods[t]. Pre: count > 0.
void sieve_and_streams(const uint32_t* pattern, const uint32_t* const* streams, const int* periods,
                       const int* positions, int count, uint32_t* bits);

// Clears every hit inside the block of the primes with indices begin..end-1 (all of
// them in increasing order) and moves their first hits on by block_bits:
// first_hits[i] is in 0..primes[i]-1 before and after; quotients[i] = block_bits /
// primes[i]. Works on whole vectors of primes; returns the index of the first prime
// it left for the caller (fewer than SIMD_LANES_MAX from end).
int sieve_large_primes_simd(uint32_t* bits, const int* primes, const int* quotients, int* first_hits, int begin,
                            int end, int block_bits);

// Writes position + 32 * (w - word) + b for every set bit b of bits[w], w from word
// on, in increasing order, to out; stops before word_end or once room entries or
// more are written (checked before each word). Up to 31 slots past the written
// entries may be overwritten. Returns the entries written; *next_word = the first
// word not scanned.
int sieve_scan_words(const uint32_t* bits, int word, int word_end, unsigned int position, int room, unsigned int* out,
                     int* next_word);
