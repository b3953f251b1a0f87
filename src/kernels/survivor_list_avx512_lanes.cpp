// The survivor listing in AVX-512 with VBMI2 (survivor_list_avx512.h): a sieve word is
// the mask of one compress of 32 positions in 16-bit lanes, so a word costs a compress,
// a store and a population count, with no branch per bit; a block's count takes two
// words per population count. The functions that use BW and
// VBMI2 carry them as their target, entered only after the CPU is asked
// (survivor_list_lanes.cpp).
#include "kernels/survivor_list_avx512.h"

#if defined(__AVX512F__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

bool survivor_list_avx512_compiled() { return true; }

__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) unsigned int survivor_list_avx512(const unsigned int* words,
                                                                                          unsigned int count,
                                                                                          unsigned short* list,
                                                                                          unsigned int room) {
  constexpr unsigned int kWordBits = 32;
  // positions below 2^16: 16-bit lanes never wrap
  __m512i position = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                                      11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i step = _mm512_set1_epi16(kWordBits);
  unsigned short* out = list;
  unsigned short* const end = list + room;
  for (unsigned int w = 0; w < count; w++) {
    const __mmask32 set = words[w];
    const __m512i packed = _mm512_maskz_compress_epi16(set, position);
    const unsigned int n = static_cast<unsigned int>(__builtin_popcount(words[w]));
    if (out + kWordBits <= end) {
      _mm512_storeu_si512(out, packed);
    } else {  // the last words of a full list: only its set positions
      _mm512_mask_storeu_epi16(out, static_cast<__mmask32>((uint64_t{1} << n) - 1u), packed);
    }
    out += n;
    position = _mm512_add_epi16(position, step);
  }
  return static_cast<unsigned int>(out - list);
}

// Two words per population count; every CPU with VBMI2 has the instruction.
__attribute__((target("popcnt"))) unsigned int survivor_count_avx512(const unsigned int* words, unsigned int count) {
  unsigned int total = 0, w = 0;
  for (; w + 2 <= count; w += 2) {
    uint64_t pair;
    std::memcpy(&pair, words + w, sizeof pair);
    total += static_cast<unsigned int>(__builtin_popcountll(pair));
  }
  if (w < count) total += static_cast<unsigned int>(__builtin_popcount(words[w]));
  return total;
}

#else

bool survivor_list_avx512_compiled() { return false; }
unsigned int survivor_list_avx512(const unsigned int*, unsigned int, unsigned short*, unsigned int) { return 0; }
unsigned int survivor_count_avx512(const unsigned int*, unsigned int) { return 0; }

#endif
