// SegSieve's first phase in its whole-block form, which the host device runs instead
// of 256 per-thread loops: the same words, built word-wide from the periods of the
// primes 13 .. 31. The clears of the other primes are in segment_sieve_lanes.h.
#pragma once

#include "gpusieve/sieve_device.h"
#include "gpusieve/sieve_layout.h"

namespace segment_block {

constexpr unsigned int PATTERN_FIRST = 5;
constexpr unsigned int PATTERN_END = 11;

// All words set except the hits of the primes 13 .. 31. A prime r repeats every r
// words: its first r word masks follow from one offset, the rest are copies.
ZORFEL_DEVICE_INLINE void fill_with_pattern_primes(unsigned int* segment, const unsigned int* pw,
                                                   unsigned int seg_start) {
  unsigned int period[GS_SEGMENT_WORDS];
  for (unsigned int w = 0; w < GS_SEGMENT_WORDS; w++) segment[w] = 0;
  for (unsigned int i = PATTERN_FIRST; i < PATTERN_END; i++) {
    const unsigned int head = pw[2 * i];
    const unsigned int r = head & 0xffff;
    const unsigned int pattern = 1u | (1u << r) | (2 * r < 32 ? 1u << (2 * r) : 0u);
    // offset of the first hit in word w + 1 is that of word w minus 32, modulo r
    const unsigned int step = (r - 32 % r) % r;
    unsigned int o = gs_offset_in_segment(head >> 16, seg_start, r, pw[2 * i + 1]);
    for (unsigned int w = 0; w < r; w++) {
      period[w] = pattern << o;
      o += step;
      if (o >= r) o -= r;
    }
    for (unsigned int w = r; w < GS_SEGMENT_WORDS; w++) period[w] = period[w - r];
    for (unsigned int w = 0; w < GS_SEGMENT_WORDS; w++) segment[w] |= period[w];
  }
  for (unsigned int w = 0; w < GS_SEGMENT_WORDS; w++) segment[w] = ~segment[w];
}

}  // namespace segment_block
