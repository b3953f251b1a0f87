// The vector passes of the CPU sieve: the streams ANDed into the pattern, the large
// primes' hits gathered as (word, mask) clears, and the word scan that turns set bits
// into table offsets. Compiled once per instruction-set target through Highway; the
// entries at the end call the best target the CPU has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sieve/sieve_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "sieve/sieve_simd.h"
#include "core/compiler.h"

HWY_BEFORE_NAMESPACE();
namespace zorfel_sieve {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using lane_tag = hn::CappedTag<uint32_t, SIMD_LANES_MAX>;
using signed_tag = hn::CappedTag<int32_t, SIMD_LANES_MAX>;

// bits = from AND G streams, whose word indices and shifts stay in registers over the
// whole pass (kept in memory they would cost a store per stream and vector).
template <int G>
void and_stream_group(const uint32_t* from, const uint32_t* const* streams, const int* periods, const int* positions,
                      uint32_t* bits) {
  const lane_tag d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const uint32_t* base[G];
  int period[G], word[G], shift[G];
  for (int t = 0; t < G; t++) {
    base[t] = streams[t];
    period[t] = periods[t];
    word[t] = positions[t] >> 5;
    shift[t] = positions[t] & 31;
  }
  for (int w = 0; w < SIMD_BLOCK_WORDS; w += lanes) {
    auto a = hn::LoadU(d, from + w);
    for (int t = 0; t < G; t++) {
      const uint32_t* at = base[t] + word[t];
      // bit shift[t] of the word onwards; the double shift stays defined for a shift of 0
      const auto lo = hn::ShiftRightSame(hn::LoadU(d, at), shift[t]);
      const auto hi = hn::ShiftLeftSame(hn::ShiftLeft<1>(hn::LoadU(d, at + 1)), 31 - shift[t]);
      a = hn::And(a, hn::Or(lo, hi));
      // One period of words and a vector more are laid out: wrap round the period.
      word[t] += lanes;
      if (word[t] >= period[t]) word[t] -= period[t];
    }
    hn::StoreU(a, d, bits + w);
  }
}

// Pre: count > 0.
void and_streams(const uint32_t* pattern, const uint32_t* const* streams, const int* periods, const int* positions,
                 int count, uint32_t* bits) {
  constexpr int G = 4;  // streams per pass
  const uint32_t* from = pattern;
  int t = 0;
  for (; t + G <= count; t += G) {
    and_stream_group<G>(from, streams + t, periods + t, positions + t, bits);
    from = bits;
  }
  switch (count - t) {
    case 0: break;
    case 1: and_stream_group<1>(from, streams + t, periods + t, positions + t, bits); break;
    case 2: and_stream_group<2>(from, streams + t, periods + t, positions + t, bits); break;
    default: and_stream_group<3>(from, streams + t, periods + t, positions + t, bits); break;
  }
}

// Clears gathered before they are applied: a few kB, so that they stay in the cache.
constexpr int CLEAR_LIST = 2048;

// One vector of primes at a time. A prime p with first hit s in 0..p-1 hits the block
// block_bits / p or one time more (integer quotient), so a vector of increasing
// primes takes the quotient of its last prime in rounds where every lane hits, then
// up to that of its first plus one in rounds compressed to the lanes that hit. Both
// counts follow from the primes alone and stay the same from vector to vector for
// long runs: the loop exits are predicted.
int large_primes(uint32_t* bits, const int* primes, const int* quotients, int* first_hits, int begin, int end,
                 int block_bits) {
  const signed_tag d;
  const hn::RebindToUnsigned<signed_tag> du;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const auto block = hn::Set(d, block_bits);
  const auto one = hn::Set(du, 1u);
  const auto low5 = hn::Set(d, 31);
  uint32_t words[CLEAR_LIST + SIMD_LANES_MAX];
  uint32_t masks[CLEAR_LIST + SIMD_LANES_MAX];
  int n = 0;
  int i = begin;
  for (; i + lanes <= end; i += lanes) {
    const auto p = hn::LoadU(d, primes + i);
    auto s = hn::LoadU(d, first_hits + i);
    const int all_hit = quotients[i + lanes - 1];
    const int some_hit = quotients[i] + 1;
    for (int r = 0; r < all_hit; r++) {
      hn::StoreU(hn::BitCast(du, hn::ShiftRight<5>(s)), du, words + n);
      hn::StoreU(hn::Not(hn::Shl(one, hn::BitCast(du, hn::And(s, low5)))), du, masks + n);
      n += lanes;
      s = hn::Add(s, p);
      if (n > CLEAR_LIST - lanes) {
        for (int j = 0; j < n; j++) bits[words[j]] &= masks[j];
        n = 0;
      }
    }
    for (int r = all_hit; r < some_hit; r++) {
      const auto hit = hn::Lt(s, block);
      const auto hit_u = hn::RebindMask(du, hit);
      const auto word = hn::BitCast(du, hn::ShiftRight<5>(s));
      const auto mask = hn::Not(hn::Shl(one, hn::BitCast(du, hn::And(s, low5))));
      // The lanes past the hits are written too; the next round overwrites them.
      hn::StoreU(hn::Compress(word, hit_u), du, words + n);
      hn::StoreU(hn::Compress(mask, hit_u), du, masks + n);
      n += static_cast<int>(hn::CountTrue(d, hit));
      s = hn::Add(s, hn::IfThenElseZero(hit, p));
      if (n > CLEAR_LIST - lanes) {
        for (int j = 0; j < n; j++) bits[words[j]] &= masks[j];
        n = 0;
      }
    }
    hn::StoreU(hn::Sub(s, block), d, first_hits + i);
  }
  for (int j = 0; j < n; j++) bits[words[j]] &= masks[j];
  return i;
}

int scan_words(const uint32_t* bits, int word, int word_end, unsigned int position, int room, unsigned int* out,
               int* next_word) {
  const lane_tag d;
  constexpr int lanes = static_cast<int>(hn::MaxLanes(lane_tag()));
  static_assert(32 % lanes == 0, "a word splits into whole vectors");
  const auto iota = hn::Iota(d, 0);
  const auto one = hn::Set(d, 1u);
  auto offsets = hn::Add(iota, hn::Set(d, position));  // of the word's first vector of bits
  unsigned int* const first = out;
  int w = word;
  for (; w < word_end && out - first < room; w++, offsets = hn::Add(offsets, hn::Set(d, 32u))) {
    const uint32_t v = bits[w];
    if (v == 0) continue;
    const auto all = hn::Set(d, v);
    for (int c = 0; c < 32; c += lanes) {
      hn::Mask<lane_tag> set;
      if constexpr (lanes % 8 == 0) {
        // The word's bits straight into a mask (a little-endian word holds bit 8 * j in byte j).
        set = hn::LoadMaskBits(d, reinterpret_cast<const uint8_t*>(bits + w) + c / 8);
      } else {
        set = hn::TestBit(all, hn::Shl(one, hn::Add(iota, hn::Set(d, static_cast<uint32_t>(c)))));
      }
      hn::StoreU(hn::Compress(hn::Add(offsets, hn::Set(d, static_cast<uint32_t>(c))), set), d, out);
      // The count from the word itself: the next store's address then waits for a
      // population count of the word, not for the mask to come out of the vector unit.
      const uint32_t chunk = lanes == 32 ? v : (v >> c) & ((1u << (lanes & 31)) - 1);
      out += count_one_bits32(chunk);
    }
  }
  *next_word = w;
  return static_cast<int>(out - first);
}

}  // namespace HWY_NAMESPACE
}  // namespace zorfel_sieve
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
// Dispatched inside the namespace: arm64's static dispatch prefixes the target's
// namespace to the name as written.
namespace zorfel_sieve {
HWY_EXPORT(and_streams);
HWY_EXPORT(large_primes);
HWY_EXPORT(scan_words);

void best_and_streams(const uint32_t* pattern, const uint32_t* const* streams, const int* periods, const int* positions,
                      int count, uint32_t* bits) {
  HWY_DYNAMIC_DISPATCH(and_streams)(pattern, streams, periods, positions, count, bits);
}
int best_large_primes(uint32_t* bits, const int* primes, const int* quotients, int* first_hits, int begin, int end,
                      int block_bits) {
  return HWY_DYNAMIC_DISPATCH(large_primes)(bits, primes, quotients, first_hits, begin, end, block_bits);
}
int best_scan_words(const uint32_t* bits, int word, int word_end, unsigned int position, int room, unsigned int* out,
                    int* next_word) {
  return HWY_DYNAMIC_DISPATCH(scan_words)(bits, word, word_end, position, room, out, next_word);
}
}  // namespace zorfel_sieve

void sieve_and_streams(const uint32_t* pattern, const uint32_t* const* streams, const int* periods,
                       const int* positions, int count, uint32_t* bits) {
  zorfel_sieve::best_and_streams(pattern, streams, periods, positions, count, bits);
}

int sieve_large_primes_simd(uint32_t* bits, const int* primes, const int* quotients, int* first_hits, int begin,
                            int end, int block_bits) {
  return zorfel_sieve::best_large_primes(bits, primes, quotients, first_hits, begin, end, block_bits);
}

int sieve_scan_words(const uint32_t* bits, int word, int word_end, unsigned int position, int room, unsigned int* out,
                     int* next_word) {
  return zorfel_sieve::best_scan_words(bits, word, word_end, position, room, out, next_word);
}
#endif
