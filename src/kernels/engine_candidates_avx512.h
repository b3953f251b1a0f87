// The candidates q = 2 k exponent + 1 of eight k at once in AVX-512, as the low 64 bits
// and the high word of q modulo 2^96: candidate_q() of barrett_core.h in 64-bit lanes.
// Shared by the residue engine's frame and the engine's own test of candidates, so both
// form q alike. Included only by sources built for AVX-512 (*_avx512_lanes.cpp).
#pragma once

#include <immintrin.h>

namespace engine_candidates {

// q_low, q_high of q = 2 k p + 1 (modulo 2^96) for the k of each lane and p < 2^32 in
// every lane.
inline void candidate_words(__m512i k, __m512i p, __m512i* q_low, __m512i* q_high) {
  const __m512i low32 = _mm512_set1_epi64(0xffffffffll), one = _mm512_set1_epi64(1);
  // k p = lo + hi 2^32 with lo = k_low32 p and hi = k_high32 p: t = hi + (lo >> 32)
  // holds bits 32..95 of k p (below 2^64: hi <= (2^32 - 1)^2).
  const __m512i lo = _mm512_mul_epu32(k, p);
  const __m512i t = _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(k, 32), p), _mm512_srli_epi64(lo, 32));
  const __m512i kp_low = _mm512_or_si512(_mm512_slli_epi64(t, 32), _mm512_and_si512(lo, low32));
  *q_low = _mm512_or_si512(_mm512_slli_epi64(kp_low, 1), one);
  *q_high = _mm512_and_si512(_mm512_srli_epi64(t, 31), low32);
}

}  // namespace engine_candidates
