// int96 records in AVX-512: eight records (24 words) as two vectors of 16 words,
// permuted to and from their low 64 bits and their high words in 64-bit lanes. Shared
// by the residue engine and its frame, which hand records to each other: whole groups of
// eight are loaded and stored unmasked, a load the same size and place as its store, so
// the CPU hands the stored data to the load (a masked store or load would wait until the
// store has reached the cache). Included only by sources built for AVX-512 (*_avx512_lanes.cpp).
#pragma once

#include <immintrin.h>

#include "core/wideint.h"

namespace int96_records {

constexpr unsigned int LANES = 8;

// The masks of the 3 * count words of `count` (0..8) records in the two vectors.
inline __mmask16 first_words(unsigned int count) {
  return static_cast<__mmask16>((1u << (count * 3 < 16 ? count * 3 : 16)) - 1u);
}
inline __mmask16 second_words(unsigned int count) {
  return static_cast<__mmask16>((1u << (count * 3 > 16 ? count * 3 - 16 : 0)) - 1u);
}

// Loads `count` records as their low 64 bits and their high words (zero past count).
inline void load(const int96* in, unsigned int count, __m512i* low, __m512i* high) {
  // Words 0, 1 (low 64 bits) and 2 (high word) of record i, i < 8, from words 0..23.
  const __m512i low_words = _mm512_set_epi32(22, 21, 19, 18, 16, 15, 13, 12, 10, 9, 7, 6, 4, 3, 1, 0);
  const __m512i high_words = _mm512_set_epi32(0, 23, 0, 20, 0, 17, 0, 14, 0, 11, 0, 8, 0, 5, 0, 2);
  const unsigned int* words = &in->d0;
  const __m512i first = count == LANES ? _mm512_loadu_si512(words)
                                       : _mm512_maskz_loadu_epi32(first_words(count), words);
  const __m512i second = count == LANES
                             ? _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 16)))
                             : _mm512_maskz_loadu_epi32(second_words(count), words + 16);
  *low = _mm512_permutex2var_epi32(first, low_words, second);
  *high = _mm512_maskz_permutex2var_epi32(0x5555, first, high_words, second);
}

// Stores `count` records from their low 64 bits and their high words.
inline void store(int96* out, unsigned int count, __m512i low, __m512i high) {
  const __m512i to_first = _mm512_set_epi32(10, 24, 9, 8, 22, 7, 6, 20, 5, 4, 18, 3, 2, 16, 1, 0);
  const __m512i to_second = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 30, 15, 14, 28, 13, 12, 26, 11);
  unsigned int* words = &out->d0;
  const __m512i first = _mm512_permutex2var_epi32(low, to_first, high);
  const __m512i second = _mm512_permutex2var_epi32(low, to_second, high);
  if (count == LANES) {
    _mm512_storeu_si512(words, first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + 16), _mm512_castsi512_si256(second));
  } else {
    _mm512_mask_storeu_epi32(words, first_words(count), first);
    _mm512_mask_storeu_epi32(words + 16, second_words(count), second);
  }
}

}  // namespace int96_records
