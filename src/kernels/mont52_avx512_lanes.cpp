// The AVX-512 IFMA body of the residue engine (mont52_residue.h). This file alone is
// compiled with the AVX-512 flags; everything in it has internal linkage except the one
// entry below, so no function built for AVX-512 can stand in for a scalar caller's copy.
//
// Numbers are two 52-bit limbs x = x0 + x1 * 2^52 in 64-bit lanes; a Montgomery value x
// stands for x / R mod q, R = 2^104. Bounds that make every step exact (q odd, q < 2^96):
//   a value entering a squaring is below 4q, so a^2 < 16 q^2 < q R and the reduction
//   returns (a^2 + m q) / R < 2q; the doubling of an exponent bit then leaves it below 4q;
//   a1 < 2^46, so 2 * a1 is still a 52-bit multiplier operand;
//   below 2^76, 4q < 2^78, a1 < 2^26 and a1^2 has no high half: one product fewer.
// The Montgomery form of the start power 2^h is 2^(h+104) mod q, formed from a power of two
// below q by steps of at most 49 doublings, each reduced with a double-precision quotient.
#include "kernels/mont52_avx512.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512IFMA__)
#include <immintrin.h>

#include <cstdint>

#include "kernels/engine_candidates_avx512.h"
#include "kernels/int96_records_avx512.h"

namespace {

constexpr int GROUP_VECTORS = 8;  // eight independent chains hide the multiplies' latency
constexpr int LANES = 8;
constexpr int GROUP = GROUP_VECTORS * LANES;
constexpr uint64_t MASK52 = (uint64_t{1} << 52) - 1;
// A step's quotient stays below 2^STEP_BITS, where five roundings of double precision
// leave its estimate within 0.32.
constexpr int STEP_BITS = 49;

inline __m512i lo52(__m512i acc, __m512i x, __m512i y) { return _mm512_madd52lo_epu64(acc, x, y); }
inline __m512i hi52(__m512i acc, __m512i x, __m512i y) { return _mm512_madd52hi_epu64(acc, x, y); }

// One group's moduli and their constants.
struct modulus_group {
  __m512i q0[GROUP_VECTORS], q1[GROUP_VECTORS];
  __m512i neg_inv[GROUP_VECTORS];  // -q^-1 mod 2^52
  __m512d inv_q[GROUP_VECTORS];    // 1 / double(q)
};

// 2^k as a double, |k| < 1000.
inline double pow2_double(int k) {
  const uint64_t bits = static_cast<uint64_t>(1023 + k) << 52;
  double d;
  __builtin_memcpy(&d, &bits, sizeof d);
  return d;
}

inline __m512d to_double(__m512i x0, __m512i x1) {
  return _mm512_fmadd_pd(_mm512_cvtepu64_pd(x1), _mm512_set1_pd(4503599627370496.0), _mm512_cvtepu64_pd(x0));
}

void prepare(modulus_group* g) {
  const __m512i zero = _mm512_setzero_si512(), mask = _mm512_set1_epi64(MASK52), two = _mm512_set1_epi64(2);
  for (int v = 0; v < GROUP_VECTORS; v++) {
    const __m512i q0 = g->q0[v];
    // q^-1 mod 2^52 by Newton's iteration from 3q xor 2, which is right in 5 bits.
    __m512i inv = _mm512_xor_si512(_mm512_add_epi64(_mm512_add_epi64(q0, q0), q0), two);
    for (int i = 0; i < 4; i++) {
      const __m512i t = _mm512_and_si512(_mm512_sub_epi64(two, lo52(zero, q0, inv)), mask);
      inv = lo52(zero, inv, t);
    }
    g->neg_inv[v] = _mm512_and_si512(_mm512_sub_epi64(zero, inv), mask);
    g->inv_q[v] = _mm512_div_pd(_mm512_set1_pd(1.0), to_double(q0, g->q1[v]));
  }
}

// The remainder x - quotient * q, taken modulo 2^104, for a quotient estimate that is
// never above floor(x / q) and at most one below it: the remainder lies in [0, 2q).
inline void remainder_of(const modulus_group& g, int v, __m512i x0, __m512i x1, __m512d estimate, __m512i* r0,
                         __m512i* r1) {
  const __m512i zero = _mm512_setzero_si512(), mask = _mm512_set1_epi64(MASK52);
  // The estimate is within 0.32 of x / q: 0.5 below it truncates to floor(x / q) or one less
  // (a negative one to 0).
  const __m512i quotient = _mm512_cvttpd_epi64(_mm512_sub_pd(estimate, _mm512_set1_pd(0.5)));
  const __m512i p0 = lo52(zero, quotient, g.q0[v]);
  const __m512i p1 = hi52(lo52(zero, quotient, g.q1[v]), quotient, g.q0[v]);
  const __m512i d0 = _mm512_sub_epi64(x0, p0);
  *r1 = _mm512_and_si512(_mm512_add_epi64(_mm512_sub_epi64(x1, p1), _mm512_srai_epi64(d0, 52)), mask);
  *r0 = _mm512_and_si512(d0, mask);
}

// r = 2^k mod q (in [0, 2q)) for 2^k / q below 2^STEP_BITS.
void power_of_two(const modulus_group& g, __m512i* r0, __m512i* r1, int k) {
  const __m512i x0 = _mm512_set1_epi64(k < 52 ? int64_t{1} << k : 0);
  const __m512i x1 = _mm512_set1_epi64(k >= 52 && k < 104 ? int64_t{1} << (k - 52) : 0);
  const __m512d power = _mm512_set1_pd(pow2_double(k));
  for (int v = 0; v < GROUP_VECTORS; v++) remainder_of(g, v, x0, x1, _mm512_mul_pd(power, g.inv_q[v]), &r0[v], &r1[v]);
}

// r = r * 2^s mod q, 1 <= s < STEP_BITS; r below 2q before and after (the quotient is
// below 2^(s+1)).
void shift_step(const modulus_group& g, __m512i* r0, __m512i* r1, int s) {
  const __m512i mask = _mm512_set1_epi64(MASK52);
  const __m128i up = _mm_cvtsi32_si128(s), down = _mm_cvtsi32_si128(52 - s);
  const __m512d scale = _mm512_set1_pd(pow2_double(s));
  for (int v = 0; v < GROUP_VECTORS; v++) {
    const __m512d estimate = _mm512_mul_pd(to_double(r0[v], r1[v]), _mm512_mul_pd(g.inv_q[v], scale));
    const __m512i x0 = _mm512_and_si512(_mm512_sll_epi64(r0[v], up), mask);
    const __m512i x1 = _mm512_and_si512(_mm512_or_si512(_mm512_sll_epi64(r1[v], up), _mm512_srl_epi64(r0[v], down)),
                                        mask);
    remainder_of(g, v, x0, x1, estimate, &r0[v], &r1[v]);
  }
}

// One exponent bit for every vector of the group: a <- a^2 / R mod q, doubled when
// DOUBLE (a shift: doubling commutes with the Montgomery form). NARROW drops the high
// half of a1^2, which is zero when every q is below 2^76.
template <bool NARROW, bool DOUBLE>
inline void square_step(const modulus_group& g, __m512i* a0, __m512i* a1) {
  const __m512i zero = _mm512_setzero_si512(), mask = _mm512_set1_epi64(MASK52), one = _mm512_set1_epi64(1);
#pragma GCC unroll 8
  for (int v = 0; v < GROUP_VECTORS; v++) {
    const __m512i x0 = a0[v], x1 = a1[v];
    const __m512i x1_twice = _mm512_add_epi64(x1, x1);
    // The square: t0 + t1 2^52 + t2 2^104 + t3 2^156, limbs not yet carried.
    const __m512i t0 = lo52(zero, x0, x0);
    // First reduction digit. t0 + lo(m0 q0) is 0 or 2^52: its carry min(t0, 1) starts
    // t1's sum.
    const __m512i m0 = lo52(zero, t0, g.neg_inv[v]);
    __m512i t1 = lo52(hi52(_mm512_min_epu64(t0, one), x0, x0), x0, x1_twice);
    __m512i t2 = hi52(lo52(hi52(zero, x0, x1_twice), x1, x1), m0, g.q1[v]);
    __m512i t3 = NARROW ? zero : hi52(zero, x1, x1);
    t1 = lo52(hi52(t1, m0, g.q0[v]), m0, g.q1[v]);
    // Second digit, from t1's low 52 bits; t1 + lo(m1 q0) carries ceil(t1 / 2^52).
    const __m512i m1 = lo52(zero, t1, g.neg_inv[v]);
    const __m512i carry1 = _mm512_srli_epi64(_mm512_add_epi64(t1, mask), 52);
    t2 = lo52(hi52(_mm512_add_epi64(t2, carry1), m1, g.q0[v]), m1, g.q1[v]);
    t3 = hi52(t3, m1, g.q1[v]);
    if (DOUBLE) {
      t2 = _mm512_slli_epi64(t2, 1);
      t3 = _mm512_slli_epi64(t3, 1);
    }
    a0[v] = _mm512_and_si512(t2, mask);
    a1[v] = _mm512_add_epi64(t3, _mm512_srli_epi64(t2, 52));
  }
}

// The exponent loop over the bits of `low` from bit low_bits-1 down. Every group of a
// call takes the same branches, which the branch predictor learns.
template <bool NARROW>
void square_loop(const modulus_group& g, __m512i* a0, __m512i* a1, unsigned int low, int low_bits) {
  for (int i = low_bits - 1; i >= 0; i--) {
    if ((low >> i) & 1u)
      square_step<NARROW, true>(g, a0, a1);
    else
      square_step<NARROW, false>(g, a0, a1);
  }
}

// Out of the Montgomery form: a / R mod q, fully reduced.
void leave_montgomery(const modulus_group& g, __m512i* a0, __m512i* a1) {
  const __m512i zero = _mm512_setzero_si512(), mask = _mm512_set1_epi64(MASK52), one = _mm512_set1_epi64(1);
  for (int v = 0; v < GROUP_VECTORS; v++) {
    const __m512i m0 = lo52(zero, a0[v], g.neg_inv[v]);
    __m512i t1 = _mm512_add_epi64(a1[v], _mm512_min_epu64(a0[v], one));
    t1 = lo52(hi52(t1, m0, g.q0[v]), m0, g.q1[v]);
    const __m512i m1 = lo52(zero, t1, g.neg_inv[v]);
    const __m512i carry1 = _mm512_srli_epi64(_mm512_add_epi64(t1, mask), 52);
    const __m512i t2 = lo52(hi52(hi52(carry1, m0, g.q1[v]), m1, g.q0[v]), m1, g.q1[v]);
    const __m512i t3 = hi52(zero, m1, g.q1[v]);
    // (a + m q) / R < q + 1: at most one subtraction of q.
    const __m512i r0 = _mm512_and_si512(t2, mask);
    const __m512i r1 = _mm512_add_epi64(t3, _mm512_srli_epi64(t2, 52));
    const __m512i d0 = _mm512_sub_epi64(r0, g.q0[v]);
    const __m512i d1 = _mm512_add_epi64(_mm512_sub_epi64(r1, g.q1[v]), _mm512_srai_epi64(d0, 52));
    const __mmask8 at_least_q = _mm512_cmpge_epi64_mask(d1, zero);
    a0[v] = _mm512_mask_mov_epi64(r0, at_least_q, _mm512_and_si512(d0, mask));
    a1[v] = _mm512_mask_mov_epi64(r1, at_least_q, d1);
  }
}

int bit_length64(uint64_t x) { return x == 0 ? 0 : 64 - __builtin_clzll(x); }

// The records of vector v of a group of n.
inline int records_in_vector(unsigned int n, int v) {
  const int rest = static_cast<int>(n) - LANES * v;
  return rest < 0 ? 0 : (rest > LANES ? LANES : rest);
}

// The residues a = 2^exponent mod q of a group whose moduli g.q0, g.q1 are loaded, fully
// reduced, in two limbs. Inlined into each caller, where g and a are its locals, which
// the compiler then knows apart (through pointers it would reload g after every store
// to a: 3 cycles a candidate).
__attribute__((always_inline)) inline void residues_of_group(unsigned int exponent, modulus_group* g,
                                                             bool narrow_allowed, __m512i* a0, __m512i* a1) {
  __m512i q1_min = _mm512_set1_epi64(-1), q0_min = _mm512_set1_epi64(-1), q1_max = _mm512_setzero_si512();
  for (int v = 0; v < GROUP_VECTORS; v++) {
    q1_min = _mm512_min_epu64(q1_min, g->q1[v]);
    q1_max = _mm512_max_epu64(q1_max, g->q1[v]);
    q0_min = _mm512_mask_min_epu64(q0_min, _mm512_testn_epi64_mask(g->q1[v], g->q1[v]), q0_min, g->q0[v]);
  }
  const uint64_t q1_least = _mm512_reduce_min_epu64(q1_min);
  const int min_bits = q1_least != 0 ? 52 + bit_length64(q1_least) : bit_length64(_mm512_reduce_min_epu64(q0_min));
  const bool narrow = narrow_allowed && _mm512_reduce_max_epu64(q1_max) < (uint64_t{1} << 24);  // all q below 2^76
  prepare(g);
  // The start power 2^h, h the top bits of the exponent: as many as two shift steps
  // reach from 2^(min_bits-1), the largest power of two below every q of the group.
  const int top = bit_length64(exponent) - 1;
  const int h_limit = min_bits - 1 + 2 * (STEP_BITS - 1) - 104;
  int low_bits = top;
  unsigned int h = 1;
  while (low_bits > 0 && int64_t{2} * h + ((exponent >> (low_bits - 1)) & 1u) <= h_limit) {
    low_bits--;
    h = 2 * h + ((exponent >> low_bits) & 1u);
  }
  const int target = static_cast<int>(h) + 104;
  int reached = min_bits - 1 + STEP_BITS - 1 < target ? min_bits - 1 + STEP_BITS - 1 : target;
  power_of_two(*g, a0, a1, reached);
  while (reached < target) {
    const int s = target - reached < STEP_BITS - 1 ? target - reached : STEP_BITS - 1;
    shift_step(*g, a0, a1, s);
    reached += s;
  }
  const unsigned int low = exponent & ((1u << low_bits) - 1u);
  if (narrow)
    square_loop<true>(*g, a0, a1, low, low_bits);
  else
    square_loop<false>(*g, a0, a1, low, low_bits);
  leave_montgomery(*g, a0, a1);
}

// 2^exponent mod q[i] for i < n <= GROUP (lanes past n repeat q[n-1], unstored). Eight
// int96 records are 24 words, loaded as two vectors and permuted into limbs; the
// residues go back the same way.
void pow2_group(unsigned int exponent, const int96* q, unsigned int n, int96* residues, bool narrow_allowed) {
  const __m512i mask = _mm512_set1_epi64(MASK52);
  const uint64_t last_low = (uint64_t{q[n - 1].d1} << 32) | q[n - 1].d0;
  const __m512i last_q0 = _mm512_set1_epi64(last_low & MASK52);
  const __m512i last_q1 = _mm512_set1_epi64((last_low >> 52) | (uint64_t{q[n - 1].d2} << 12));
  modulus_group g;
  for (int v = 0; v < GROUP_VECTORS; v++) {
    const int count = records_in_vector(n, v);
    // whole records unmasked: the caller may just have stored them (int96_records_avx512.h)
    __m512i low, high;
    int96_records::load(q + (count > 0 ? LANES * v : 0), static_cast<unsigned int>(count), &low, &high);
    const __mmask8 valid = static_cast<__mmask8>((1u << count) - 1u);
    g.q0[v] = _mm512_mask_blend_epi64(valid, last_q0, _mm512_and_si512(low, mask));
    g.q1[v] = _mm512_mask_blend_epi64(valid, last_q1,
                                      _mm512_or_si512(_mm512_srli_epi64(low, 52), _mm512_slli_epi64(high, 12)));
  }
  __m512i a0[GROUP_VECTORS], a1[GROUP_VECTORS];
  residues_of_group(exponent, &g, narrow_allowed, a0, a1);
  for (int v = 0; v < GROUP_VECTORS && LANES * v < static_cast<int>(n); v++)
    int96_records::store(residues + LANES * v, static_cast<unsigned int>(records_in_vector(n, v)),
                         _mm512_or_si512(a0[v], _mm512_slli_epi64(a1[v], 52)), _mm512_srli_epi64(a1[v], 12));
}

// Eight offsets widened to 64-bit lanes: offsets[0 .. count-1], the rest `last`.
inline __m512i load_offsets(const unsigned int* offsets, int count, unsigned int last) {
  if (count == LANES) return _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets)));
  alignas(32) unsigned int padded[LANES];
  for (int i = 0; i < LANES; i++) padded[i] = i < count ? offsets[i] : last;
  return _mm512_cvtepu32_epi64(_mm256_load_si256(reinterpret_cast<const __m256i*>(padded)));
}
inline __m512i load_offsets(const unsigned short* offsets, int count, unsigned short last) {
  if (count == LANES) return _mm512_cvtepu16_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets)));
  alignas(16) unsigned short padded[LANES];
  for (int i = 0; i < LANES; i++) padded[i] = i < count ? offsets[i] : last;
  return _mm512_cvtepu16_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(padded)));
}

// The test of a group of n <= GROUP candidates k0 + modulus * offsets[i] (lanes past n
// repeat the last): q formed in the limbs, the residues tested in the vectors; returns
// the flags of the lanes i < n whose residue is 1 or matches the witness test, and
// stores the residues of each vector with a flag to residues.
template <class Offset>
uint64_t test_group(unsigned int exponent, uint64_t k0, unsigned int modulus, const Offset* offsets, unsigned int n,
                    uint64_t witness_mask, uint64_t witness_match, int96* residues, bool narrow_allowed) {
  const __m512i mask = _mm512_set1_epi64(MASK52);
  const __m512i origin = _mm512_set1_epi64(static_cast<long long>(k0));
  const __m512i step = _mm512_set1_epi64(modulus), p = _mm512_set1_epi64(exponent);
  modulus_group g;
  for (int v = 0; v < GROUP_VECTORS; v++) {
    const int count = records_in_vector(n, v);
    const __m512i offset = load_offsets(offsets + (count > 0 ? LANES * v : 0), count, offsets[n - 1]);
    __m512i q_low, q_high;
    engine_candidates::candidate_words(_mm512_add_epi64(origin, _mm512_mul_epu32(offset, step)), p, &q_low, &q_high);
    g.q0[v] = _mm512_and_si512(q_low, mask);
    g.q1[v] = _mm512_or_si512(_mm512_srli_epi64(q_low, 52), _mm512_slli_epi64(q_high, 12));
  }
  __m512i a0[GROUP_VECTORS], a1[GROUP_VECTORS];
  residues_of_group(exponent, &g, narrow_allowed, a0, a1);
  const __m512i one = _mm512_set1_epi64(1), zero = _mm512_setzero_si512();
  const __m512i w_mask = _mm512_set1_epi64(static_cast<long long>(witness_mask));
  const __m512i w_match = _mm512_set1_epi64(static_cast<long long>(witness_match));
  uint64_t flags = 0;
  for (int v = 0; v < GROUP_VECTORS && LANES * v < static_cast<int>(n); v++) {
    const int count = records_in_vector(n, v);
    const __m512i r_low = _mm512_or_si512(a0[v], _mm512_slli_epi64(a1[v], 52));
    const __m512i r_high = _mm512_srli_epi64(a1[v], 12);
    const __mmask8 is_one = _mm512_mask_cmpeq_epi64_mask(_mm512_cmpeq_epi64_mask(r_low, one), r_high, zero);
    const __mmask8 witness = _mm512_cmpeq_epi64_mask(_mm512_and_si512(r_low, w_mask), w_match);
    const unsigned int flagged = static_cast<unsigned int>(is_one | witness) & ((1u << count) - 1u);
    if (flagged == 0) continue;
    flags |= uint64_t{flagged} << (LANES * v);
    int96_records::store(residues + LANES * v, static_cast<unsigned int>(count), r_low, r_high);
  }
  return flags;
}

template <class Offset>
void test_candidates(unsigned int exponent, uint64_t k0, unsigned int modulus, const Offset* offsets,
                     unsigned int count, uint64_t witness_mask, uint64_t witness_match, uint64_t* flags,
                     int96* residues, bool narrow_allowed) {
  for (unsigned int first = 0; first < count; first += GROUP)
    flags[first / GROUP] = test_group(exponent, k0, modulus, offsets + first,
                                      count - first < GROUP ? count - first : GROUP, witness_mask, witness_match,
                                      residues + first, narrow_allowed);
}

}  // namespace

bool mont52_avx512_compiled() { return true; }

void mont52_pow2_mod_avx512(unsigned int exponent, const int96* q, int96* residues, unsigned int count,
                            bool narrow_allowed) {
  for (unsigned int first = 0; first < count; first += GROUP)
    pow2_group(exponent, q + first, count - first < GROUP ? count - first : GROUP, residues + first, narrow_allowed);
}

void mont52_test_candidates_avx512(unsigned int exponent, uint64_t k0, unsigned int modulus,
                                   const unsigned int* offsets, unsigned int count, uint64_t witness_mask,
                                   uint64_t witness_match, uint64_t* flags, int96* residues, bool narrow_allowed) {
  test_candidates(exponent, k0, modulus, offsets, count, witness_mask, witness_match, flags, residues, narrow_allowed);
}
void mont52_test_candidates_avx512(unsigned int exponent, uint64_t k0, unsigned int modulus,
                                   const unsigned short* offsets, unsigned int count, uint64_t witness_mask,
                                   uint64_t witness_match, uint64_t* flags, int96* residues, bool narrow_allowed) {
  test_candidates(exponent, k0, modulus, offsets, count, witness_mask, witness_match, flags, residues, narrow_allowed);
}

#else

bool mont52_avx512_compiled() { return false; }
void mont52_pow2_mod_avx512(unsigned int, const int96*, int96*, unsigned int, bool) {}
void mont52_test_candidates_avx512(unsigned int, uint64_t, unsigned int, const unsigned int*, unsigned int, uint64_t,
                                   uint64_t, uint64_t*, int96*, bool) {}
void mont52_test_candidates_avx512(unsigned int, uint64_t, unsigned int, const unsigned short*, unsigned int, uint64_t,
                                   uint64_t, uint64_t*, int96*, bool) {}

#endif
