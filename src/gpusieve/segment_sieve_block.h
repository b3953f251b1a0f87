// SegSieve's phases in their whole-block form, which the host device runs instead of
// 256 per-thread loops: the same bits cleared, but word-wide for the primes 13 .. 31,
// one tight loop per prime for the head and group-1/2 primes, and the compressed rows
// row by row with every column's reference prime in an array. One worker thread owns
// the segment, so the clears are plain stores.
#pragma once

#include "gpusieve/sieve_device.h"
#include "gpusieve/sieve_layout.h"

namespace segment_block {

constexpr unsigned int PATTERN_FIRST = 5;
constexpr unsigned int PATTERN_END = 11;
constexpr unsigned int HEAD_END = 54;

ZORFEL_DEVICE_INLINE void clear_bit(unsigned int* segment, unsigned int pos) {
  segment[pos >> 5] &= ~(1u << (pos & 31));
}

// Clears bit pos when it lies within the segment, without a branch: outside it the
// word's mask is all ones.
ZORFEL_DEVICE_INLINE void clear_bit_if_inside(unsigned int* segment, unsigned int pos) {
  const unsigned int inside = pos < GS_SEGMENT_BITS ? 1u : 0u;
  segment[(pos >> 5) & (GS_SEGMENT_WORDS - 1)] &= ~(inside << (pos & 31));
}

ZORFEL_DEVICE_INLINE void clear_hits(unsigned int* segment, unsigned int f, unsigned int p) {
  for (unsigned int pos = f; pos < GS_SEGMENT_BITS; pos += p) clear_bit(segment, pos);
}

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

// Primes 37 .. 251, each from its first hit to the segment's end.
ZORFEL_DEVICE_INLINE void sieve_head_primes(unsigned int* segment, const unsigned int* pw, unsigned int seg_start) {
  for (unsigned int i = PATTERN_END; i < HEAD_END; i++) {
    const unsigned int head = pw[2 * i];
    const unsigned int r = head & 0xffff;
    clear_hits(segment, gs_offset_in_segment(head >> 16, seg_start, r, pw[2 * i + 1]), r);
  }
}

// A compressed group row by row: the offsets of a row first (no branches, so the
// compiler can use vector lanes), then their clears.
ZORFEL_DEVICE_INLINE void sieve_compressed_group(unsigned int* segment, const unsigned int* row, unsigned int G,
                                                 unsigned int shift, unsigned int run, unsigned int seg_start) {
  unsigned int ref_p[GS_ROW_ENTRIES], ref_inv[GS_ROW_ENTRIES], f[GS_ROW_ENTRIES];
  for (unsigned int t = 0; t < GS_ROW_ENTRIES; t++) {
    ref_p[t] = row[2 * GS_ROW_ENTRIES + t];
    ref_inv[t] = row[GS_ROW_ENTRIES + t];
    f[t] = gs_offset_in_segment(row[t], seg_start, ref_p[t], ref_inv[t]);
  }
  for (unsigned int t = 0; t < GS_ROW_ENTRIES; t++) clear_bit_if_inside(segment, f[t]);
  const unsigned int* word = row + 3 * GS_ROW_ENTRIES;
  const unsigned int low_mask = (1u << shift) - 1;
  unsigned int in_run = 0;
  for (unsigned int tr = 1; tr < G; tr++, word += GS_ROW_ENTRIES) {
    const bool new_reference = ++in_run == run;
    if (new_reference) in_run = 0;
    for (unsigned int t = 0; t < GS_ROW_ENTRIES; t++) {
      const unsigned int w = word[t];
      const unsigned int p = ref_p[t] + 2 * ((w >> shift) & 127);
      const unsigned int inv = ref_inv[t] - (w >> (shift + 7));
      f[t] = gs_offset_in_segment(w & low_mask, seg_start, p, inv);
      if (new_reference) {
        ref_p[t] = p;
        ref_inv[t] = inv;
      }
    }
    for (unsigned int t = 0; t < GS_ROW_ENTRIES; t++) clear_bit_if_inside(segment, f[t]);
  }
}

// Every row prime, in the row order of the per-thread form.
ZORFEL_DEVICE_INLINE void sieve_rows(unsigned int* segment, const unsigned int* pw, unsigned int rows,
                                     unsigned int seg_start) {
  const unsigned int* row = pw + GS_HEAD_BYTES / 4;
  const unsigned int rows1 = rows < GS_GROUP1_ROWS ? rows : GS_GROUP1_ROWS;
  for (unsigned int r = 0; r < rows1; r++, row += GS_ROW1_BYTES / 4) {
    for (unsigned int t = 0; t < GS_ROW_ENTRIES; t++) {
      const unsigned int w = row[t];
      const unsigned int p = w >> 16;
      clear_hits(segment, gs_offset_in_segment(w & 0xffff, seg_start, p, row[GS_ROW_ENTRIES + t]), p);
    }
  }
  if (rows <= GS_GROUP2_ROW) return;
  for (unsigned int t = 0; t < GS_ROW_ENTRIES; t++) {
    const unsigned int p = row[2 * GS_ROW_ENTRIES + t];
    clear_hits(segment, gs_offset_in_segment(row[t], seg_start, p, row[GS_ROW_ENTRIES + t]), p);
  }
  row += GS_ROW3_BYTES / 4;
  const unsigned int g3 = (rows < GS_GROUP4_FIRST_ROW ? rows : GS_GROUP4_FIRST_ROW) - GS_GROUP3_FIRST_ROW;
  sieve_compressed_group(segment, row, g3, GS_GROUP3_SHIFT, GS_GROUP3_RUN, seg_start);
  row += (GS_ROW3_BYTES + GS_ROWC_BYTES * (g3 - 1)) / 4;
  if (rows <= GS_GROUP4_FIRST_ROW) return;
  const unsigned int g4 = (rows < GS_GROUP5_FIRST_ROW ? rows : GS_GROUP5_FIRST_ROW) - GS_GROUP4_FIRST_ROW;
  sieve_compressed_group(segment, row, g4, GS_GROUP4_SHIFT, GS_GROUP45_RUN, seg_start);
  row += (GS_ROW3_BYTES + GS_ROWC_BYTES * (g4 - 1)) / 4;
  if (rows <= GS_GROUP5_FIRST_ROW) return;
  sieve_compressed_group(segment, row, rows - GS_GROUP5_FIRST_ROW, GS_GROUP5_SHIFT, GS_GROUP45_RUN, seg_start);
}

}  // namespace segment_block
