// The survivor listing in AVX-512 with VBMI2 (survivor_list_avx512.h): two sieve words
// are the mask of one compress of 64 byte positions, widened to 16-bit entries, so a
// pair costs a compress, a widening, a store (two when more than 32 bits are set) and a
// population count, with no branch per bit; a block's count takes two words per
// population count. The functions that use BW and VBMI2 carry them as their target,
// entered only after the CPU is asked (survivor_list_lanes.cpp).
#include "kernels/survivor_list_avx512.h"

#if defined(__AVX512F__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

bool survivor_list_avx512_compiled() { return true; }

namespace {

constexpr unsigned int kWordBits = 32;

// Stores the first n <= 32 entries of v at out: the whole vector while the room ends
// beyond it, else only the n entries (the last words of a full list).
__attribute__((target("avx512f,avx512bw"))) inline void store_entries(unsigned short* out, const unsigned short* end,
                                                                      __m512i v, unsigned int n) {
  if (out + kWordBits <= end)
    _mm512_storeu_si512(out, v);
  else
    _mm512_mask_storeu_epi16(out, static_cast<__mmask32>((uint64_t{1} << n) - 1u), v);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) unsigned int survivor_list_avx512(
    const unsigned int* words, unsigned int count, unsigned short* list, unsigned int room) {
  // Two words at a time: their 64 bits compress byte positions 0..63, which widen to
  // 16-bit entries offset by the pair's first position (below 2^16: no lane wraps).
  const __m512i byte_position = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                                                45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                                                27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                                                9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  __m512i pair_start = _mm512_setzero_si512();
  const __m512i pair_step = _mm512_set1_epi16(2 * kWordBits);
  unsigned short* out = list;
  const unsigned short* const end = list + room;
  unsigned int w = 0;
  for (; w + 2 <= count; w += 2) {
    uint64_t bits;
    std::memcpy(&bits, words + w, sizeof bits);
    const __m512i packed = _mm512_maskz_compress_epi8(bits, byte_position);
    const unsigned int n = static_cast<unsigned int>(__builtin_popcountll(bits));
    const __m512i low = _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(packed)), pair_start);
    store_entries(out, end, low, n < kWordBits ? n : kWordBits);
    if (n > kWordBits)
      store_entries(out + kWordBits, end,
                    _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(packed, 1)), pair_start),
                    n - kWordBits);
    out += n;
    pair_start = _mm512_add_epi16(pair_start, pair_step);
  }
  if (w < count) {  // an odd last word: one compress of its 16-bit positions
    const __m512i position = _mm512_add_epi16(_mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
                                                               17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                                               1, 0),
                                              _mm512_set1_epi16(static_cast<short>(w * kWordBits)));
    const unsigned int n = static_cast<unsigned int>(__builtin_popcount(words[w]));
    store_entries(out, end, _mm512_maskz_compress_epi16(static_cast<__mmask32>(words[w]), position), n);
    out += n;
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
