// The three GPU sieve kernels: per-exponent inverses, per-class start positions, and
// the segment sieve, each written in barrier-delimited phases (block_phases.h). The
// per-thread forms are what the GPU runs; segment_sieve_lanes.h has the whole-block
// forms of SegSieve and start_positions_lanes.h the start positions' arithmetic that the
// host device runs instead. Table layout in sieve_layout.h, bit order in
// sieve_bits.h.
#include "gpusieve/sieve_kernels.h"

#include <cstdint>

#include "core/block_phases.h"
#include "core/launch_geometry.h"
#include "core/shared_view.h"
#include "core/sieve_geometry.h"
#include "gpusieve/segment_sieve_lanes.h"
#include "gpusieve/sieve_device.h"
#include "gpusieve/sieve_layout.h"
#include "gpusieve/start_positions_lanes.h"

namespace {

ZORFEL_DEVICE_INLINE void clear_bit(shared_view<unsigned int> segment, unsigned int pos) {
  atomicAnd(segment.address(pos >> 5), ~(1u << (pos & 31)));
}

// Clears every hit of a prime below the segment size, from offset f on.
ZORFEL_DEVICE_INLINE void clear_hits(shared_view<unsigned int> segment, unsigned int f, unsigned int p) {
  for (unsigned int pos = f; pos < GS_SEGMENT_BITS; pos += p) clear_bit(segment, pos);
}

// Head indices of the primes 13 .. 31, sieved as word masks, and of 37 .. 251.
constexpr unsigned int PATTERN_FIRST = GS_FIRST_SIEVED_INDEX;
constexpr unsigned int PATTERN_END = 11;
constexpr unsigned int HEAD_END = GS_FIRST_ROW_INDEX;
constexpr unsigned int WORDS_PER_THREAD = GS_SEGMENT_WORDS / THREADS_PER_BLOCK;

// Fills the thread's words t + THREADS_PER_BLOCK * m of the segment with all bits set except the hits
// of the primes 13 .. 31: each mask is the prime's bit pattern shifted to its first hit.
ZORFEL_DEVICE_INLINE void fill_with_pattern_primes(shared_view<unsigned int> segment, const unsigned int* pw,
                                                   unsigned int seg_start, unsigned int t) {
  unsigned int mask[WORDS_PER_THREAD];
  ZORFEL_UNROLL
  for (unsigned int m = 0; m < WORDS_PER_THREAD; m++) mask[m] = 0;
  for (unsigned int i = PATTERN_FIRST; i < PATTERN_END; i++) {
    const unsigned int head = pw[2 * i];
    const unsigned int r = head & 0xffff;
    const unsigned int i0 = head >> 16;
    const unsigned int inv = pw[2 * i + 1];
    const unsigned int pattern = 1u | (1u << r) | (2 * r < 32 ? 1u << (2 * r) : 0u);
    ZORFEL_UNROLL
    for (unsigned int m = 0; m < WORDS_PER_THREAD; m++) {
      const unsigned int o = gs_offset_in_segment(i0, seg_start + 32 * (t + THREADS_PER_BLOCK * m), r, inv);
      mask[m] |= pattern << o;
    }
  }
  ZORFEL_UNROLL
  for (unsigned int m = 0; m < WORDS_PER_THREAD; m++) segment[t + THREADS_PER_BLOCK * m] = ~mask[m];
}

// Primes 37 .. 251: the hits of each prime are shared out over the block's threads.
ZORFEL_DEVICE_INLINE void sieve_head_primes(shared_view<unsigned int> segment, const unsigned int* pw,
                                            unsigned int seg_start, unsigned int t) {
  for (unsigned int i = PATTERN_END; i < HEAD_END; i++) {
    const unsigned int head = pw[2 * i];
    const unsigned int r = head & 0xffff;
    const unsigned int f = gs_offset_in_segment(head >> 16, seg_start, r, pw[2 * i + 1]);
    for (unsigned int pos = f + t * r; pos < GS_SEGMENT_BITS; pos += THREADS_PER_BLOCK * r) clear_bit(segment, pos);
  }
}

// One lead row of three-word entries followed by G - 1 compressed rows; thread t walks
// column t, rebuilding prime and inverse from the reference row of each run.
ZORFEL_DEVICE_INLINE void sieve_compressed_group(shared_view<unsigned int> segment, const unsigned int* row,
                                                 unsigned int G, unsigned int shift, unsigned int run,
                                                 unsigned int seg_start, unsigned int t) {
  unsigned int p = row[2 * GS_ROW_ENTRIES + t];
  unsigned int inv = row[GS_ROW_ENTRIES + t];
  unsigned int f = gs_offset_in_segment(row[t], seg_start, p, inv);
  if (f < GS_SEGMENT_BITS) clear_bit(segment, f);
  unsigned int ref_p = p, ref_inv = inv;
  const unsigned int* word = row + 3 * GS_ROW_ENTRIES + t;
  const unsigned int low_mask = (1u << shift) - 1;
  unsigned int in_run = 0;
  for (unsigned int tr = 1; tr < G; tr++, word += GS_ROW_ENTRIES) {
    const unsigned int w = *word;
    p = ref_p + 2 * ((w >> shift) & 127);
    inv = ref_inv - (w >> (shift + 7));
    f = gs_offset_in_segment(w & low_mask, seg_start, p, inv);
    if (f < GS_SEGMENT_BITS) clear_bit(segment, f);
    if (++in_run == run) {
      in_run = 0;
      ref_p = p;
      ref_inv = inv;
    }
  }
}

// Row primes of thread t: column t of every row group.
ZORFEL_DEVICE_INLINE void sieve_rows(shared_view<unsigned int> segment, const unsigned int* pw, unsigned int rows,
                                     unsigned int seg_start, unsigned int t) {
  // Group 1: primes below 2^16 with several hits per segment.
  const unsigned int* row = pw + GS_HEAD_BYTES / 4;
  const unsigned int rows1 = rows < GS_GROUP1_ROWS ? rows : GS_GROUP1_ROWS;
  for (unsigned int r = 0; r < rows1; r++, row += GS_ROW1_BYTES / 4) {
    const unsigned int w = row[t];
    const unsigned int p = w >> 16;
    clear_hits(segment, gs_offset_in_segment(w & 0xffff, seg_start, p, row[GS_ROW_ENTRIES + t]), p);
  }
  if (rows > GS_GROUP2_ROW) {
    // Group 2: three-word entries, primes near 2^16.
    const unsigned int p = row[2 * GS_ROW_ENTRIES + t];
    clear_hits(segment, gs_offset_in_segment(row[t], seg_start, p, row[GS_ROW_ENTRIES + t]), p);
    row += GS_ROW3_BYTES / 4;
    // Groups 3, 4, 5: at most one hit per prime and segment.
    const unsigned int g3 = (rows < GS_GROUP4_FIRST_ROW ? rows : GS_GROUP4_FIRST_ROW) - GS_GROUP3_FIRST_ROW;
    sieve_compressed_group(segment, row, g3, GS_GROUP3_SHIFT, GS_GROUP3_RUN, seg_start, t);
    row += (GS_ROW3_BYTES + GS_ROWC_BYTES * (g3 - 1)) / 4;
    if (rows > GS_GROUP4_FIRST_ROW) {
      const unsigned int g4 = (rows < GS_GROUP5_FIRST_ROW ? rows : GS_GROUP5_FIRST_ROW) - GS_GROUP4_FIRST_ROW;
      sieve_compressed_group(segment, row, g4, GS_GROUP4_SHIFT, GS_GROUP45_RUN, seg_start, t);
      row += (GS_ROW3_BYTES + GS_ROWC_BYTES * (g4 - 1)) / 4;
      if (rows > GS_GROUP5_FIRST_ROW)
        sieve_compressed_group(segment, row, rows - GS_GROUP5_FIRST_ROW, GS_GROUP5_SHIFT, GS_GROUP45_RUN, seg_start, t);
    }
  }
}

// Word 1 of the prime pair of thread t: block 0 serves the head primes, block b > 0
// row b - 1.
ZORFEL_DEVICE_INLINE void store_inverse(unsigned int exponent, int* rowinfo, unsigned int t) {
  unsigned int index;
  if (blockIdx.x == 0) {
    if (t < GS_FIRST_SIEVED_INDEX || t >= GS_FIRST_ROW_INDEX) return;
    index = t;
  } else {
    index = GS_FIRST_ROW_INDEX + GS_ROW_ENTRIES * (blockIdx.x - 1) + t;
  }
  unsigned int* pair = reinterpret_cast<unsigned int*>(rowinfo) + GS_PRIME_PAIRS_WORD + 2 * index;
  const unsigned int r = pair[0];
  const unsigned int x = static_cast<unsigned int>((2ull * CLASS_MODULUS * exponent) % r);
  pair[1] = gs_inverse_mod(x, r);
}

// Start position of the prime of thread t: a head word pair in block 0, a row entry in
// block b > 0.
ZORFEL_DEVICE_INLINE void store_start_position(unsigned int exponent, uint64_t k, const unsigned int* ri,
                                               unsigned int* pw, unsigned int t) {
  if (blockIdx.x == 0) {
    if (t < GS_FIRST_SIEVED_INDEX || t >= GS_FIRST_ROW_INDEX) return;
    const unsigned int r = ri[GS_PRIME_PAIRS_WORD + 2 * t];
    const unsigned int i0 = gs_first_position(exponent, k, r, ri[GS_PRIME_PAIRS_WORD + 2 * t + 1]);
    pw[2 * t] = r | (i0 << 16);
    pw[2 * t + 1] = 0xffffffffu / r + 1u;
    return;
  }
  const unsigned int row = blockIdx.x - 1;
  const unsigned int index = ri[GS_ROW_FIRST_PRIME_WORD + row] + t * ri[GS_ROW_STRIDE_WORD + row];
  const unsigned int mask = ri[GS_ROW_MASK_WORD + row];
  const unsigned int r = ri[GS_PRIME_PAIRS_WORD + 2 * index];
  const unsigned int i0 = gs_first_position(exponent, k, r, ri[GS_PRIME_PAIRS_WORD + 2 * index + 1]);
  unsigned int* entry = pw + ri[GS_ROW_OFFSET_WORD + row] / 4 + t;
  *entry = mask == 0 ? i0 : ((*entry & mask) | i0);
}

// store_start_position() for the n threads of a row block (block b > 0, row b - 1) at
// once, the positions in vector lanes (the host device's form).
ZORFEL_DEVICE_INLINE void store_row_start_positions(unsigned int exponent, uint64_t k, const unsigned int* ri,
                                                    unsigned int* pw, unsigned int n) {
  const unsigned int row = blockIdx.x - 1;
  const unsigned int first = ri[GS_ROW_FIRST_PRIME_WORD + row], stride = ri[GS_ROW_STRIDE_WORD + row];
  const unsigned int mask = ri[GS_ROW_MASK_WORD + row];
  unsigned int r[GS_ROW_ENTRIES], w[GS_ROW_ENTRIES], i0[GS_ROW_ENTRIES];
  for (unsigned int t = 0; t < n; t++) {
    const unsigned int index = first + t * stride;
    r[t] = ri[GS_PRIME_PAIRS_WORD + 2 * index];
    w[t] = ri[GS_PRIME_PAIRS_WORD + 2 * index + 1];
  }
  gs_first_positions_host(exponent, k, r, w, n, i0);
  unsigned int* entry = pw + ri[GS_ROW_OFFSET_WORD + row] / 4;
  for (unsigned int t = 0; t < n; t++) entry[t] = mask == 0 ? i0[t] : ((entry[t] & mask) | i0[t]);
}

}  // namespace

__global__ void GS_KERNEL_BOUNDS CalcModularInverses(unsigned int exponent, int* rowinfo) {
  block_phases([&](unsigned int t) { store_inverse(exponent, rowinfo, t); });
}

__global__ void GS_KERNEL_BOUNDS CalcBitToClear(unsigned int exponent, int96 k_origin, int* rowinfo,
                                                unsigned char* pinfo) {
  const unsigned int* ri = reinterpret_cast<const unsigned int*>(rowinfo);
  unsigned int* pw = reinterpret_cast<unsigned int*>(pinfo);
  const uint64_t k = (static_cast<uint64_t>(k_origin.d1) << 32) | k_origin.d0;
  block_phases(with_block_loop([&](unsigned int t) { store_start_position(exponent, k, ri, pw, t); },
                               [&](unsigned int n) {
                                 if (blockIdx.x > 0) {
                                   store_row_start_positions(exponent, k, ri, pw, n);
                                   return;
                                 }
                                 for (unsigned int t = 0; t < n; t++) store_start_position(exponent, k, ri, pw, t);
                               }));
}

// Three phases: the pattern primes fill the segment, the other primes clear their
// hits, the segment goes out.
__global__ void GS_KERNEL_BOUNDS SegSieve(unsigned char* sieve_bits, unsigned char* pinfo, unsigned int rows) {
  __shared__ unsigned int segment[GS_SEGMENT_WORDS];
  shared_view<unsigned int> seg(segment);
  const unsigned int* pw = reinterpret_cast<const unsigned int*>(pinfo);
  const unsigned int seg_start = blockIdx.x * GS_SEGMENT_BITS;
  unsigned int* out = reinterpret_cast<unsigned int*>(sieve_bits) + blockIdx.x * GS_SEGMENT_WORDS;

  block_phases(with_block_loop([&](unsigned int t) { fill_with_pattern_primes(seg, pw, seg_start, t); },
                               [&](unsigned int) { segment_sieve_pattern_host(seg.base, pw, seg_start); }),
               with_block_loop(
                   [&](unsigned int t) {
                     sieve_head_primes(seg, pw, seg_start, t);
                     sieve_rows(seg, pw, rows, seg_start, t);
                   },
                   [&](unsigned int) { segment_sieve_clears_host(seg.base, pw, rows, seg_start); }),
               with_block_loop(
                   [&](unsigned int t) {
                     ZORFEL_UNROLL
                     for (unsigned int m = 0; m < WORDS_PER_THREAD; m++)
                       out[t + THREADS_PER_BLOCK * m] = seg[t + THREADS_PER_BLOCK * m];
                   },
                   [&](unsigned int) {
                     for (unsigned int w = 0; w < GS_SEGMENT_WORDS; w++) out[w] = seg.base[w];
                   }));
}
