// The residue engine's frame in AVX-512 (engine_frame.h): eight candidates per vector,
// int96 records read and written as two vectors of 16 words permuted to and from 64-bit
// lanes, as the engine itself does. What one function stores the next reads at once, so
// whole groups of eight are stored and loaded unmasked, a load the same size and place
// as its store: the CPU then hands the stored data to the load, where a masked store or
// load would wait until the store has reached the cache.
#include "kernels/engine_frame.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#include <immintrin.h>

namespace {

constexpr unsigned int LANES = 8;

// The masks of the 3 * count words of `count` (0..8) int96 records in two vectors of
// 16 words.
inline __mmask16 first_words(unsigned int count) {
  return static_cast<__mmask16>((1u << (count * 3 < 16 ? count * 3 : 16)) - 1u);
}
inline __mmask16 second_words(unsigned int count) {
  return static_cast<__mmask16>((1u << (count * 3 > 16 ? count * 3 - 16 : 0)) - 1u);
}

// Stores `count` records from their low 64 bits and their high words.
inline void store_records(int96* out, unsigned int count, __m512i low, __m512i high) {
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

}  // namespace

void engine_frame_candidates(unsigned int exponent, uint64_t k0, const unsigned int* offsets, unsigned int count,
                             unsigned int modulus, int96* q) {
  const __m512i origin = _mm512_set1_epi64(static_cast<long long>(k0));
  const __m512i step = _mm512_set1_epi64(modulus), p = _mm512_set1_epi64(exponent);
  const __m512i low32 = _mm512_set1_epi64(0xffffffffll), one = _mm512_set1_epi64(1);
  for (unsigned int i = 0; i < count; i += LANES) {
    const unsigned int n = count - i < LANES ? count - i : LANES;
    const __m256i offset = n == LANES
                               ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + i))
                               : _mm512_castsi512_si256(
                                     _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << n) - 1u), offsets + i));
    const __m512i k = _mm512_add_epi64(origin, _mm512_mul_epu32(_mm512_cvtepu32_epi64(offset), step));
    // k p = lo + hi 2^32 with lo = k_low32 p and hi = k_high32 p: t = hi + (lo >> 32)
    // holds bits 32..95 of k p (below 2^64: hi <= (2^32 - 1)^2).
    const __m512i lo = _mm512_mul_epu32(k, p);
    const __m512i t = _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(k, 32), p), _mm512_srli_epi64(lo, 32));
    // q = 2 k p + 1: the low 64 bits and the high word.
    const __m512i kp_low = _mm512_or_si512(_mm512_slli_epi64(t, 32), _mm512_and_si512(lo, low32));
    const __m512i q_low = _mm512_or_si512(_mm512_slli_epi64(kp_low, 1), one);
    const __m512i q_high = _mm512_and_si512(_mm512_srli_epi64(t, 31), low32);
    store_records(q + i, n, q_low, q_high);
  }
}

void engine_frame_offsets(const unsigned short* list, unsigned int count, unsigned int* offsets) {
  unsigned int i = 0;
  for (; i + LANES <= count; i += LANES)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + i),
                        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i))));
  for (; i < count; i++) offsets[i] = list[i];
}

#else

// Without the AVX-512 body (other CPUs' builds) the engine never runs, nor its frame.
void engine_frame_candidates(unsigned int, uint64_t, const unsigned int*, unsigned int, unsigned int, int96*) {}
void engine_frame_offsets(const unsigned short*, unsigned int, unsigned int*) {}

#endif
