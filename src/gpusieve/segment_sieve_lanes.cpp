// SegSieve's phases on the host device (see segment_sieve_lanes.h). The row primes
// mark their hits in a byte array of the segment's candidates, a plain byte store per
// hit where a bit would need its word loaded, changed and stored; the bytes then go
// into the segment's words a vector at a time. A small prime with first hit f < p takes
// 65536 / p hits for sure and one more where it still lies in the segment (a spare byte
// takes it where not), so the trip count of its loop depends on the prime alone and the
// loop exits where the branch predictor expects (primes come in ascending order). The
// primes with a few hits each step a vector of primes at a time and list their hits,
// as a loop per prime would change its trip count too often. Offsets are computed one
// vector of primes at a time, with the division-free form of sieve_device.h.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gpusieve/segment_sieve_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "gpusieve/segment_sieve_lanes.h"
#include "gpusieve/sieve_device.h"
#include "gpusieve/sieve_layout.h"

#ifndef ZORFEL_GPUSIEVE_SEGMENT_SIEVE_LANES_ONCE
#define ZORFEL_GPUSIEVE_SEGMENT_SIEVE_LANES_ONCE
namespace segment_lanes {

// Head entries: 13 .. 31 fill the segment in the first phase, 37 .. 251 follow.
constexpr unsigned int PATTERN_FIRST = 5;
constexpr unsigned int HEAD_FIRST = 11;
constexpr unsigned int HEAD_END = 54;
constexpr unsigned int E = GS_ROW_ENTRIES;
// Hits gathered before they are cleared: small enough to stay in the first-level cache.
constexpr unsigned int HIT_BUFFER = 1024;
// More 32-bit lanes than any instruction set's vector has (the buffer below is laid
// out once for all of them).
constexpr unsigned int MAX_LANES = 64;
// Rows of group 1 whose primes mark their hits with a loop each; the later rows'
// primes, above about 18000, hit a segment at most four times, and their hits step in
// vector lanes into the hit list instead.
constexpr unsigned int DENSE_ROWS = 8;
// Head primes whose word masks go into the segment in one pass over it.
constexpr unsigned int HEAD_PASS = 8;
// Room for the word masks of a head prime: 251 + MAX_LANES, rounded up to whole lines.
constexpr unsigned int PERIOD_WORDS = 320;

struct segment_buffer {
  alignas(64) uint32_t words[GS_SEGMENT_WORDS];
  // Candidate i hit by a row prime where byte i is nonzero; all zero
  // between calls. Byte GS_SEGMENT_BITS is the spare, never read.
  alignas(64) uint8_t hit_bytes[GS_SEGMENT_BITS + 64];
  alignas(64) uint32_t hits[HIT_BUFFER];
  alignas(64) uint32_t first[E];
  alignas(64) uint32_t clears[E];
  alignas(64) uint32_t period[HEAD_PASS][PERIOD_WORDS];  // word masks of head primes up to 251
};

// One per worker thread, shared by the instruction-set variants below.
inline segment_buffer* worker_segment_buffer() {
  thread_local segment_buffer buffer;
  return &buffer;
}

// Segments whose hits of the primes above 2^16 come from one offset per prime: the
// block that computes them keeps those of the blocks that its worker runs next.
constexpr unsigned int WINDOW = 8;

// The hits kept for the next blocks of a worker. They hold for one launch (pinfo does
// not change while SegSieve runs), the table and row count they were made from, and
// the blocks that follow in order; any other block computes its own.
struct carried_hits {
  uint64_t launch = 0;  // never a launch's serial while nothing is kept
  const uint32_t* pw = nullptr;
  unsigned int rows = 0;
  unsigned int next_start = 0;  // seg_start of the block the next list is for
  unsigned int lists_left = 0;
  unsigned int next = 0;  // index of that list
  size_t room = 0;        // entries of each list
  std::unique_ptr<uint32_t[]> list[WINDOW - 1];
  size_t size[WINDOW - 1] = {};
};

inline carried_hits* worker_carried_hits() {
  thread_local carried_hits carried;
  return &carried;
}

// Prepares the lists for the segments after the current one, for primes of `large`
// entries (each hits a segment at most once).
inline void carried_hits_start(carried_hits* c, unsigned int windows, size_t large, size_t lanes) {
  if (c->room < large + lanes) {
    c->room = large + lanes;
    for (auto& l : c->list) l.reset(new uint32_t[c->room]);
  }
  for (unsigned int t = 0; t + 1 < windows; t++) c->size[t] = 0;
}

inline void clear_bit(uint32_t* words, uint32_t pos) { words[pos >> 5] &= ~(1u << (pos & 31)); }

// count hits of p from f on, then the next one if it lies in the segment.
inline void mark_run(uint8_t* bytes, uint32_t f, uint32_t p, uint32_t count) {
  for (uint32_t j = 0; j < count; j++, f += p) bytes[f] = 1;
  bytes[f < GS_SEGMENT_BITS ? f : GS_SEGMENT_BITS] = 1;
}

inline void mark_list(uint8_t* bytes, const uint32_t* hits, const uint32_t* end) {
  for (; hits != end; hits++) bytes[*hits] = 1;
}

}  // namespace segment_lanes
#endif

HWY_BEFORE_NAMESPACE();
namespace segment_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<uint32_t>;
using V = hn::Vec<D>;
static_assert(HWY_MAX_BYTES / 4 <= MAX_LANES && HWY_MAX_BYTES / 4 <= HIT_BUFFER, "the buffers need more room");

// High words of the 64-bit products x * b, lane by lane, for x the same in every lane.
HWY_INLINE V mul_high(V x, V b) {
#if HWY_TARGET == HWY_SCALAR
  const D d;
  return hn::Set(d, static_cast<uint32_t>((uint64_t{hn::GetLane(x)} * hn::GetLane(b)) >> 32));
#else
  const D d;
  const hn::Repartition<uint64_t, D> d64;
  const auto even = hn::MulEven(x, b);
  const auto odd = hn::MulEven(x, hn::BitCast(d, hn::ShiftRight<32>(hn::BitCast(d64, b))));
  return hn::BitCast(d, hn::Or(hn::ShiftRight<32>(even), hn::And(odd, hn::Set(d64, 0xFFFFFFFF00000000ull))));
#endif
}

// gs_offset_in_segment in lanes from the quotient estimate q of x / r (off by at most
// one): the wrapped-around differences are large as unsigned numbers, so each
// correction is a minimum.
HWY_INLINE V offset_from_quotient(V i0, V x, V r, V q) {
  V rest = hn::Sub(x, hn::Mul(q, r));
  rest = hn::Min(rest, hn::Add(rest, r));
  rest = hn::Min(rest, hn::Sub(rest, r));
  const V f = hn::Sub(i0, rest);
  return hn::Min(f, hn::Add(f, r));
}

HWY_INLINE V offset_in_segment(V i0, V x, V r, V inv) { return offset_from_quotient(i0, x, r, mul_high(x, inv)); }

// The high word of x inv for the primes of groups 3 to 5 and x = 65536 s (every
// segment's start): those primes lie above 67000, so their inverses are below 2^16,
// and s is below 2^16; the high word is (s inv) >> 16, the high half of a 16-bit
// product in the low half of each lane (both high halves are zero).
#if HWY_TARGET == HWY_SCALAR
HWY_INLINE V quotient_above_2_16(V s, V inv) { return hn::ShiftRight<16>(hn::Mul(s, inv)); }
#else
HWY_INLINE V quotient_above_2_16(V s, V inv) {
  const D d;
  const hn::Repartition<uint16_t, D> d16;
  return hn::BitCast(d, hn::MulHigh(hn::BitCast(d16, s), hn::BitCast(d16, inv)));
}
#endif

// offset_in_segment() for primes above 2^16 and x = 65536 s, with one narrow product
// for the quotient instead of two wide ones.
HWY_INLINE V offset_in_segment_above_2_16(V i0, V x, V s, V r, V inv) {
  return offset_from_quotient(i0, x, r, quotient_above_2_16(s, inv));
}

// Appends the lanes of f that lie in the segment to the hit list, and clears the
// list's hits when it might not hold another vector.
HWY_INLINE uint32_t* gather_hits(segment_buffer* b, V f, uint32_t* hits) {
  const D d;
  const auto inside = hn::Lt(f, hn::Set(d, GS_SEGMENT_BITS));
  hn::StoreU(hn::Compress(f, inside), d, hits);
  hits += hn::CountTrue(d, inside);
  if (hits > b->hits + HIT_BUFFER - hn::Lanes(d)) {
    mark_list(b->hit_bytes, b->hits, hits);
    hits = b->hits;
  }
  return hits;
}

// The next hit from the start of the following segment, for f from the start of this
// one (f < p, p above 2^16): f + p - 65536 where f is in this segment, else f - 65536.
HWY_INLINE V next_segment(V f, V p) {
  const V moved = hn::Sub(f, hn::Set(D(), GS_SEGMENT_BITS));  // wraps where f is in the segment
  return hn::Min(moved, hn::Add(moved, p));
}

// Hits of f in the segment `t` segments on, f from the current one's start, into the
// kept lists; then those of the segments after it.
HWY_INLINE void keep_hits(carried_hits* c, unsigned int windows, V f, V p) {
  const D d;
  for (unsigned int t = 0; t + 1 < windows; t++) {
    f = next_segment(f, p);
    const auto inside = hn::Lt(f, hn::Set(d, GS_SEGMENT_BITS));
    hn::StoreU(hn::Compress(f, inside), d, c->list[t].get() + c->size[t]);
    c->size[t] += hn::CountTrue(d, inside);
  }
}

// A row of primes below about 2^16 (entries of first hit, ceiling inverse and prime,
// given as vectors by row_lanes(c)): the offsets and hit counts of the row in lanes,
// then one fixed-length loop per prime into the byte array.
template <typename RowLanes>
HWY_INLINE void sieve_small_row(segment_buffer* b, V x, RowLanes row_lanes) {
  const D d;
  const size_t N = hn::Lanes(d);
  alignas(64) uint32_t primes[E];
  for (size_t c = 0; c < E; c += N) {
    V i0, inv, p;
    row_lanes(c, &i0, &inv, &p);
    hn::Store(offset_in_segment(i0, x, p, inv), d, b->first + c);
    // Hits from f < p for sure: inv >> 16 for the ceiling inverse inv = ceil(2^32 / p),
    // which is floor(65536 / p) below 2^16 (an odd p does not divide 2^16), 0 above,
    // and 1 for 65537, whose first hit f <= 65536 then lands on the spare at worst.
    hn::Store(hn::ShiftRight<16>(inv), d, b->clears + c);
    hn::Store(p, d, primes + c);
  }
  for (unsigned int t = 0; t < E; t++) mark_run(b->hit_bytes, b->first[t], primes[t], b->clears[t]);
}

// A row of primes with few hits each (entries as in sieve_small_row()): the hits of a
// vector of primes step together in the lanes and go to the hit list, so a prime costs
// no loop of its own, whose trip count would change from one prime to the next.
template <typename RowLanes>
HWY_INLINE uint32_t* sieve_sparse_row(segment_buffer* b, V x, RowLanes row_lanes, uint32_t* hits) {
  const D d;
  const size_t N = hn::Lanes(d);
  const V end = hn::Set(d, GS_SEGMENT_BITS);
  for (size_t c = 0; c < E; c += N) {
    V i0, inv, p;
    row_lanes(c, &i0, &inv, &p);
    for (V f = offset_in_segment(i0, x, p, inv); !hn::AllFalse(d, hn::Lt(f, end)); f = hn::Add(f, p))
      hits = gather_hits(b, f, hits);
  }
  return hits;
}

// ANDs the survivors of the byte array (zero bytes) into the segment's words and zeroes
// the bytes again.
HWY_INLINE void pack_bytes(uint32_t* words, uint8_t* bytes) {
  const hn::ScalableTag<uint8_t> d8;
  const size_t N8 = hn::Lanes(d8);
  const auto zero = hn::Zero(d8);
  for (size_t i = 0; i < GS_SEGMENT_BITS; i += 64) {
    uint64_t survivors = 0;
    for (size_t k = 0; k < 64; k += N8) {
      uint8_t bits[(HWY_MAX_BYTES + 7) / 8] = {};
      hn::StoreMaskBits(d8, hn::Eq(hn::Load(d8, bytes + i + k), zero), bits);
      hn::Store(zero, d8, bytes + i + k);
      uint64_t lanes = 0;
      std::memcpy(&lanes, bits, N8 >= 64 ? 8 : (N8 + 7) / 8);
      survivors |= (N8 >= 64 ? lanes : lanes & ((uint64_t{1} << N8) - 1)) << k;
    }
    uint64_t w;
    std::memcpy(&w, words + i / 32, 8);
    w &= survivors;
    std::memcpy(words + i / 32, &w, 8);
  }
}

// A compressed group: a lead row of three-word entries, then G - 1 one-word rows that
// rebuild prime and inverse from the reference row of their run. Every prime is above
// 2^16, so it hits the segment at most once; the hits go to the list.
template <unsigned int Shift, unsigned int Run>
HWY_INLINE void sieve_compressed_group(segment_buffer* b, carried_hits* kept, unsigned int windows, const uint32_t* row,
                                       unsigned int G, V x, V s) {
  const D d;
  const size_t N = hn::Lanes(d);
  const V low_mask = hn::Set(d, (1u << Shift) - 1);
  const V gap_mask = hn::Set(d, 127);
  uint32_t* hits = b->hits;
  for (size_t c = 0; c < E; c += N) {
    V ref_inv = hn::LoadU(d, row + E + c);
    V ref_p = hn::LoadU(d, row + 2 * E + c);
    const V f_lead = offset_in_segment_above_2_16(hn::LoadU(d, row + c), x, s, ref_p, ref_inv);
    hits = gather_hits(b, f_lead, hits);
    keep_hits(kept, windows, f_lead, ref_p);
    const uint32_t* word = row + 3 * E + c;
    unsigned int in_run = 0;
    for (unsigned int tr = 1; tr < G; tr++, word += E) {
      const V w = hn::LoadU(d, word);
      const V p = hn::Add(ref_p, hn::ShiftLeft<1>(hn::And(hn::ShiftRight<Shift>(w), gap_mask)));
      const V inv = hn::Sub(ref_inv, hn::ShiftRight<Shift + 7>(w));
      const V f = offset_in_segment_above_2_16(hn::And(w, low_mask), x, s, p, inv);
      hits = gather_hits(b, f, hits);
      keep_hits(kept, windows, f, p);
      if (++in_run == Run) {
        in_run = 0;
        ref_p = p;
        ref_inv = inv;
      }
    }
  }
  mark_list(b->hit_bytes, b->hits, hits);
}

// The primes up to 251 hit nearly every word. The masks of a prime r repeat every r
// words (32 r = 0 mod r), so the masks of words 0 .. r + N - 1 are built from their
// few hits and the segment is ANDed with them a vector at a time: word w takes the
// mask of word w mod r. Up to HEAD_PASS primes share one pass over the segment, and
// their positions in the masks step without a branch (a wrap every few vectors would
// be mispredicted). Fill: the pass starts from all bits set instead of the segment.
template <unsigned int K, bool Fill>
HWY_INLINE void and_head_masks(uint32_t* words, uint32_t (*period)[PERIOD_WORDS], const uint32_t* r,
                               const uint32_t* step) {
  const D d;
  const unsigned int N = static_cast<unsigned int>(hn::Lanes(d));
  uint32_t o[K];
  for (unsigned int k = 0; k < K; k++) o[k] = 0;
  for (unsigned int w = 0; w < GS_SEGMENT_WORDS; w += N) {
    V v = Fill ? hn::Set(d, ~0u) : hn::LoadU(d, words + w);
    for (unsigned int k = 0; k < K; k++) {
      v = hn::And(v, hn::LoadU(d, period[k] + o[k]));
      const uint32_t next = o[k] + step[k];
      o[k] = next >= r[k] ? next - r[k] : next;
    }
    hn::StoreU(v, d, words + w);
  }
}

template <bool Fill>
HWY_INLINE void and_head_masks_of(unsigned int count, uint32_t* words, uint32_t (*period)[PERIOD_WORDS],
                                  const uint32_t* r, const uint32_t* step) {
  static_assert(HEAD_PASS == 8, "one case per prime count of a pass");
  switch (count) {
    case 1: return and_head_masks<1, Fill>(words, period, r, step);
    case 2: return and_head_masks<2, Fill>(words, period, r, step);
    case 3: return and_head_masks<3, Fill>(words, period, r, step);
    case 4: return and_head_masks<4, Fill>(words, period, r, step);
    case 5: return and_head_masks<5, Fill>(words, period, r, step);
    case 6: return and_head_masks<6, Fill>(words, period, r, step);
    case 7: return and_head_masks<7, Fill>(words, period, r, step);
    default: return and_head_masks<8, Fill>(words, period, r, step);
  }
}

// Head entries first .. end - 1 on words (GS_SEGMENT_WORDS).
template <bool Fill>
HWY_INLINE void sieve_head_periods(uint32_t* words, uint32_t (*period)[PERIOD_WORDS], const uint32_t* pw,
                                   unsigned int first, unsigned int end, unsigned int seg_start) {
  const D d;
  const unsigned int N = static_cast<unsigned int>(hn::Lanes(d));
  for (unsigned int i = first; i < end; i += HEAD_PASS) {
    const unsigned int count = end - i < HEAD_PASS ? end - i : HEAD_PASS;
    uint32_t r[HEAD_PASS], step[HEAD_PASS];
    for (unsigned int k = 0; k < count; k++) {
      const uint32_t head = pw[2 * (i + k)];
      r[k] = head & 0xffff;
      step[k] = N % r[k];  // with o < r, o + step < 2 r: one subtraction wraps it
      uint32_t* masks = period[k];
      for (uint32_t w = 0; w < r[k] + N; w++) masks[w] = ~0u;
      for (uint32_t pos = gs_offset_in_segment(head >> 16, seg_start, r[k], pw[2 * (i + k) + 1]); pos < 32 * (r[k] + N);
           pos += r[k])
        clear_bit(masks, pos);
    }
    if (Fill && i != first) {
      and_head_masks_of<false>(count, words, period, r, step);
    } else {
      and_head_masks_of<Fill>(count, words, period, r, step);
    }
  }
}

// Groups 3, 4 and 5 (from `row`, the first lead row of group 3): the hits kept by an
// earlier block of this worker where they are this block's, else from the offsets,
// keeping those of the blocks the worker runs next (at most WINDOW - 1 of them).
HWY_INLINE void sieve_large_primes(segment_buffer* b, const uint32_t* row, unsigned int rows, unsigned int seg_start,
                                   V x, V s) {
  const D d;
  const uint32_t* const first_row = row;
  carried_hits* kept = worker_carried_hits();
  const uint64_t launch = hostcuda::launch_serial;
  if (launch != 0 && kept->launch == launch && kept->pw == first_row && kept->rows == rows && kept->lists_left > 0 &&
      kept->next_start == seg_start) {
    const uint32_t* list = kept->list[kept->next].get();
    mark_list(b->hit_bytes, list, list + kept->size[kept->next]);
    kept->next++;
    kept->lists_left--;
    kept->next_start += GS_SEGMENT_BITS;
    return;
  }
  const uint64_t next_blocks = hostcuda::blocks_next_on_worker;
  unsigned int windows = 1;  // segments served by this block's offsets
  if (launch != 0) windows = next_blocks < WINDOW - 1 ? static_cast<unsigned int>(next_blocks) + 1 : WINDOW;
  kept->launch = 0;
  if (windows > 1) carried_hits_start(kept, windows, size_t{rows - GS_GROUP3_FIRST_ROW} * E, hn::Lanes(d));
  const unsigned int g3 = (rows < GS_GROUP4_FIRST_ROW ? rows : GS_GROUP4_FIRST_ROW) - GS_GROUP3_FIRST_ROW;
  sieve_compressed_group<GS_GROUP3_SHIFT, GS_GROUP3_RUN>(b, kept, windows, row, g3, x, s);
  row += (GS_ROW3_BYTES + GS_ROWC_BYTES * (g3 - 1)) / 4;
  if (rows > GS_GROUP4_FIRST_ROW) {
    const unsigned int g4 = (rows < GS_GROUP5_FIRST_ROW ? rows : GS_GROUP5_FIRST_ROW) - GS_GROUP4_FIRST_ROW;
    sieve_compressed_group<GS_GROUP4_SHIFT, GS_GROUP45_RUN>(b, kept, windows, row, g4, x, s);
    row += (GS_ROW3_BYTES + GS_ROWC_BYTES * (g4 - 1)) / 4;
    if (rows > GS_GROUP5_FIRST_ROW)
      sieve_compressed_group<GS_GROUP5_SHIFT, GS_GROUP45_RUN>(b, kept, windows, row, rows - GS_GROUP5_FIRST_ROW, x, s);
  }
  if (windows > 1) {
    kept->launch = launch;
    kept->pw = first_row;
    kept->rows = rows;
    kept->next_start = seg_start + GS_SEGMENT_BITS;
    kept->lists_left = windows - 1;
    kept->next = 0;
  }
}

void segment_sieve_pattern(uint32_t* segment, const uint32_t* pw, unsigned int seg_start) {
  sieve_head_periods<true>(segment, worker_segment_buffer()->period, pw, PATTERN_FIRST, HEAD_FIRST, seg_start);
}

void segment_sieve_clears(uint32_t* segment, const uint32_t* pw, unsigned int rows, unsigned int seg_start) {
  const D d;
  segment_buffer* b = worker_segment_buffer();
  std::memcpy(b->words, segment, GS_SEGMENT_WORDS * 4);
  const V x = hn::Set(d, seg_start);
  const V s = hn::Set(d, seg_start >> 16);  // seg_start is a multiple of GS_SEGMENT_BITS

  sieve_head_periods<false>(b->words, b->period, pw, HEAD_FIRST, HEAD_END, seg_start);

  // Group 1: word p << 16 | first hit, then the ceiling inverses.
  const uint32_t* row = pw + GS_HEAD_BYTES / 4;
  const unsigned int rows1 = rows < GS_GROUP1_ROWS ? rows : GS_GROUP1_ROWS;
  uint32_t* hits = b->hits;
  for (unsigned int r = 0; r < rows1; r++, row += GS_ROW1_BYTES / 4) {
    const auto group1_lanes = [&](size_t c, V* i0, V* inv, V* p) {
      const V w = hn::LoadU(d, row + c);
      *i0 = hn::And(w, hn::Set(d, 0xffff));
      *p = hn::ShiftRight<16>(w);
      *inv = hn::LoadU(d, row + E + c);
    };
    if (r < DENSE_ROWS) {
      sieve_small_row(b, x, group1_lanes);
    } else {
      hits = sieve_sparse_row(b, x, group1_lanes, hits);
    }
  }
  if (rows > GS_GROUP2_ROW) {
    // Group 2: three-word entries of the primes around 2^16.
    hits = sieve_sparse_row(
        b, x,
        [&](size_t c, V* i0, V* inv, V* p) {
          *i0 = hn::LoadU(d, row + c);
          *inv = hn::LoadU(d, row + E + c);
          *p = hn::LoadU(d, row + 2 * E + c);
        },
        hits);
    row += GS_ROW3_BYTES / 4;
    mark_list(b->hit_bytes, b->hits, hits);
    hits = b->hits;
    sieve_large_primes(b, row, rows, seg_start, x, s);
  }
  mark_list(b->hit_bytes, b->hits, hits);
  if (rows > 0) pack_bytes(b->words, b->hit_bytes);
  std::memcpy(segment, b->words, GS_SEGMENT_WORDS * 4);
}

}  // namespace HWY_NAMESPACE
}  // namespace segment_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace segment_lanes {
HWY_EXPORT(segment_sieve_pattern);
HWY_EXPORT(segment_sieve_clears);
void dispatch_pattern(uint32_t* segment, const uint32_t* pw, unsigned int seg_start) {
  HWY_DYNAMIC_DISPATCH(segment_sieve_pattern)(segment, pw, seg_start);
}
void dispatch_clears(uint32_t* segment, const uint32_t* pw, unsigned int rows, unsigned int seg_start) {
  HWY_DYNAMIC_DISPATCH(segment_sieve_clears)(segment, pw, rows, seg_start);
}
}  // namespace segment_lanes

void segment_sieve_pattern_host(unsigned int* segment, const unsigned int* pw, unsigned int seg_start) {
  segment_lanes::dispatch_pattern(segment, pw, seg_start);
}

void segment_sieve_clears_host(unsigned int* segment, const unsigned int* pw, unsigned int rows,
                               unsigned int seg_start) {
  segment_lanes::dispatch_clears(segment, pw, rows, seg_start);
}
#endif
