// The residue engine's frame in AVX-512 (engine_frame.h): eight candidates per vector,
// stored as int96 records the way the engine loads them (int96_records_avx512.h).
#include "kernels/engine_frame.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#include <immintrin.h>

#include "kernels/engine_candidates_avx512.h"
#include "kernels/int96_records_avx512.h"

using int96_records::LANES;

// Works in groups of up to eight: offsets become k, k becomes the two parts of q, and the parts
// are packed into records from q + i on. With count 0 nothing is read or written.
void engine_frame_candidates(unsigned int exponent, uint64_t k0, const unsigned int* offsets, unsigned int count,
                             unsigned int modulus, int96* q) {
  const __m512i origin = _mm512_set1_epi64(static_cast<long long>(k0));
  const __m512i step = _mm512_set1_epi64(modulus), p = _mm512_set1_epi64(exponent);
  for (unsigned int i = 0; i < count; i += LANES) {
    const unsigned int n = count - i < LANES ? count - i : LANES;
    // A short last group is loaded under a mask, so nothing past offsets[count - 1] is read: n = 3
    // gives mask 0b111 and zeros in the other lanes.
    const __m256i offset = n == LANES
                               ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + i))
                               : _mm512_castsi512_si256(
                                     _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << n) - 1u), offsets + i));
    // Both factors are below 2^32, so the 64-bit product is exact; only adding k0 can wrap.
    const __m512i k = _mm512_add_epi64(origin, _mm512_mul_epu32(_mm512_cvtepu32_epi64(offset), step));
    __m512i q_low, q_high;
    engine_candidates::candidate_words(k, p, &q_low, &q_high);
    // In a short group the lanes past n hold the q of k0 itself; passing n keeps them out of the
    // array.
    int96_records::store(q + i, n, q_low, q_high);
  }
}

void engine_frame_offsets(const unsigned short* list, unsigned int count, unsigned int* offsets) {
  unsigned int i = 0;
  for (; i + LANES <= count; i += LANES)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + i),
                        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i))));
  // The last count % 8 entries go singly, so neither array is touched past count: for count = 11,
  // entries 8 to 10.
  for (; i < count; i++) offsets[i] = list[i];
}

#else

// Without the AVX-512 body (other CPUs' builds) the engine never runs, nor its frame.
void engine_frame_candidates(unsigned int, uint64_t, const unsigned int*, unsigned int, unsigned int, int96*) {}
void engine_frame_offsets(const unsigned short*, unsigned int, unsigned int*) {}

#endif
