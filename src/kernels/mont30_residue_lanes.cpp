// The residue engine in 30-bit limbs (mont30_residue.h), compiled once per instruction
// set with Highway's run-time dispatch; only targets from AVX2 up carry the body.
//
// A number is N limbs x = x0 + x1 2^30 + ... in 64-bit lanes; a Montgomery value x stands
// for x / R mod q, R = 2^(30N). Each 32x32->64 multiply (MulEven, vpmuludq) takes the low
// 32 bits of its lanes. Bounds that make every step exact (q odd, q < 2^96):
//   a value entering a squaring is below 2q, with limbs below 2^30. The doubling of an
//   exponent bit is folded into the square (2a_i a_i and 2a_i 2a_j instead of a_i a_i and
//   a_i 2a_j, every operand below 2^31), so the reduction takes T = a^2 or 2a^2 < 8 q^2 and returns
//   (T + m q) / R < 8 q^2 / R + q, below 2q when q < R / 8: 2^87 for three limbs.
//   A column of the square and the reduction sums to less than 9 * 2^60 (three limbs) or
//   12 * 2^60 (four), plus a carry: below 2^64.
// The Montgomery form of the start power 2^h is 2^(h+30N) mod q, formed from a power of
// two below 2q for every q of the group by steps of at most 30 doublings, each reduced
// with a double-precision quotient estimate. Values go in and out as 32-bit words, split
// into limbs and joined again in the vectors.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/mont30_residue_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "kernels/mont30_residue.h"

HWY_BEFORE_NAMESPACE();
namespace zorfel_mont30 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET <= HWY_AVX2

using D = hn::ScalableTag<uint64_t>;
using V = hn::Vec<D>;
using DF = hn::RebindToFloat<D>;
using VF = hn::Vec<DF>;
using DI = hn::RebindToSigned<D>;

constexpr int LIMB_BITS = 30;
constexpr uint64_t LIMB_MASK = (uint64_t{1} << LIMB_BITS) - 1;
constexpr int CHAINS = 8;  // eight independent chains hide the multiplies' latency
constexpr int LANES = HWY_LANES(uint64_t);
constexpr int GROUP = CHAINS * LANES;
constexpr int STEP_BITS = 30;  // doublings per step of the start power: its quotient is below 2^31
// Three limbs hold every q below this (R / 8, R = 2^90).
constexpr int THREE_LIMB_BITS = 87;

HWY_INLINE V mul(V a, V b) {
  const hn::Repartition<uint32_t, D> d32;
  return hn::MulEven(hn::BitCast(d32, a), hn::BitCast(d32, b));
}
HWY_INLINE V lo(V x) { return hn::And(x, hn::Set(D(), LIMB_MASK)); }
HWY_INLINE V hi(V x) { return hn::ShiftRight<LIMB_BITS>(x); }
// The high part of a limb that went negative, as a two's-complement borrow.
HWY_INLINE V signed_hi(V x) { return hn::BitCast(D(), hn::ShiftRight<LIMB_BITS>(hn::BitCast(DI(), x))); }
// x < 2^52 exactly as a double.
HWY_INLINE VF to_double(V x) {
  const DF df;
  return hn::Sub(hn::BitCast(df, hn::Or(x, hn::Set(D(), uint64_t{0x4330000000000000}))),
                 hn::Set(df, 4503599627370496.0));
}

inline double pow2_double(int k) {
  const uint64_t bits = static_cast<uint64_t>(1023 + k) << 52;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

template <int N>
struct modulus_group {
  V q[CHAINS][N];
  V neg_inv[CHAINS];  // -q^-1 mod 2^30
  VF inv_q[CHAINS];   // 1 / double(q)
};

template <int N>
HWY_INLINE VF value_double(const V (&x)[N]) {
  const DF df;
  VF v = to_double(x[N - 1]);
  for (int j = N - 2; j >= 0; j--) v = hn::MulAdd(v, hn::Set(df, pow2_double(LIMB_BITS)), to_double(x[j]));
  return v;
}

// The constants of the group; returns floor(log2(q)) of its least q (as rounded to a
// double: 2^result < 2q for every q).
template <int N>
int prepare(modulus_group<N>* g) {
  const D d;
  const DF df;
  const V two = hn::Set(d, 2);
  VF least = hn::Set(df, 1e300);
  for (int c = 0; c < CHAINS; c++) {
    const V q0 = g->q[c][0];
    // q^-1 mod 2^32 by Newton's iteration from 3q xor 2, right in 5 bits (the multiplies
    // read the low 32 bits, so what lies above them does not matter).
    V inv = hn::Xor(hn::Add(hn::Add(q0, q0), q0), two);
    for (int i = 0; i < 3; i++) inv = mul(inv, hn::Sub(two, mul(q0, inv)));
    g->neg_inv[c] = lo(hn::Sub(hn::Zero(d), inv));
    const VF q_double = value_double<N>(g->q[c]);
    least = hn::Min(least, q_double);
    g->inv_q[c] = hn::Div(hn::Set(df, 1.0), q_double);
  }
  const double least_q = hn::GetLane(hn::MinOfLanes(df, least));
  uint64_t bits;
  std::memcpy(&bits, &least_q, sizeof bits);
  return static_cast<int>(bits >> 52) - 1023;
}

// r <- r 2^s mod q, 1 <= s <= STEP_BITS, r below 2q before and after: the quotient
// estimate is within 2^-18 of r 2^s / q < 2^31, so 0.5 below it floors to the quotient or
// one less, and the remainder, taken modulo 2^(30N), lies in [0, 2q).
template <int N>
void shift_step(const modulus_group<N>& g, V (&r)[CHAINS][N], int s) {
  const D d;
  const DF df;
  const VF scale = hn::Set(df, pow2_double(s));
  for (int c = 0; c < CHAINS; c++) {
    const VF estimate = hn::Mul(value_double<N>(r[c]), hn::Mul(g.inv_q[c], scale));
    const VF floor = hn::Floor(hn::Max(hn::Sub(estimate, hn::Set(df, 0.5)), hn::Zero(df)));
    const V quotient = hn::And(hn::BitCast(d, hn::Add(floor, hn::Set(df, 4503599627370496.0))),
                               hn::Set(d, (uint64_t{1} << 52) - 1));
    V shifted[N];
    for (int j = 0; j < N; j++) {
      shifted[j] = lo(hn::ShiftLeftSame(r[c][j], s));
      if (j > 0) shifted[j] = hn::Add(shifted[j], hn::ShiftRightSame(r[c][j - 1], LIMB_BITS - s));
    }
    V borrow = hn::Zero(d), product_hi = hn::Zero(d);
    for (int j = 0; j < N; j++) {
      const V product = mul(quotient, g.q[c][j]);
      const V diff = hn::Add(hn::Sub(hn::Sub(shifted[j], lo(product)), product_hi), borrow);
      product_hi = hi(product);
      borrow = signed_hi(diff);
      r[c][j] = lo(diff);
    }
  }
}

// t[c][N .. 2N-1] <- (t + m q) / R for the m that clears the low N limbs of chain c's t,
// normalised to N limbs of 30 bits in a[c], for the BATCH chains from `first`. The chains
// of a batch advance together, limb by limb, so that the multiplies on one chain's carry
// path overlap the others' (a batch's values stay in registers).
template <int N, int BATCH>
HWY_INLINE void reduce(const modulus_group<N>& g, int first, V (&t)[BATCH][2 * N], V (&a)[CHAINS][N]) {
  for (int i = 0; i < N; i++) {
#pragma GCC unroll 8
    for (int b = 0; b < BATCH; b++) {
      const int c = first + b;
      const V m = lo(mul(t[b][i], g.neg_inv[c]));
      t[b][i + 1] = hn::Add(t[b][i + 1], hi(hn::Add(t[b][i], mul(m, g.q[c][0]))));
      for (int j = 1; j < N; j++) t[b][i + j] = hn::Add(t[b][i + j], mul(m, g.q[c][j]));
    }
  }
  for (int k = N; k < 2 * N - 1; k++) {
#pragma GCC unroll 8
    for (int b = 0; b < BATCH; b++) {
      t[b][k + 1] = hn::Add(t[b][k + 1], hi(t[b][k]));
      a[first + b][k - N] = lo(t[b][k]);
    }
  }
#pragma GCC unroll 8
  for (int b = 0; b < BATCH; b++) a[first + b][N - 1] = t[b][2 * N - 1];
}

// Chains per batch of the squaring (measured: 4 is as fast as any on AVX2 and AVX-512).
constexpr int BATCH = 4;
static_assert(CHAINS % BATCH == 0, "the batches split the chains evenly");

// One exponent bit for every chain: a <- a^2 / R mod q, times 2 when DOUBLE.
template <int N, bool DOUBLE>
HWY_INLINE void square_step(const modulus_group<N>& g, V (&a)[CHAINS][N]) {
  const D d;
#pragma GCC unroll 8
  for (int first = 0; first < CHAINS; first += BATCH) {
    V t[BATCH][2 * N];
#pragma GCC unroll 8
    for (int b = 0; b < BATCH; b++) {
      // The square (twice it when DOUBLE) as products left_i right_i on the diagonal and
      // left_i twice_j across it: a_i a_i and a_i 2a_j, or 2a_i a_i and 2a_i 2a_j.
      const V* x = a[first + b];
      V left[N], twice[N];
      for (int i = 0; i < N; i++) {
        twice[i] = hn::Add(x[i], x[i]);
        left[i] = DOUBLE ? twice[i] : x[i];
      }
      for (int k = 0; k < 2 * N; k++) t[b][k] = hn::Zero(d);
      for (int i = 0; i < N; i++) {
        t[b][2 * i] = hn::Add(t[b][2 * i], mul(left[i], x[i]));
        for (int j = i + 1; j < N; j++) t[b][i + j] = hn::Add(t[b][i + j], mul(left[i], twice[j]));
      }
    }
    reduce<N, BATCH>(g, first, t, a);
  }
}

// The exponent loop over the bits of `low` from bit low_bits-1 down; every group of a
// call takes the same branches.
template <int N>
void square_loop(const modulus_group<N>& g, V (&a)[CHAINS][N], unsigned int low, int low_bits) {
  for (int i = low_bits - 1; i >= 0; i--) {
    if ((low >> i) & 1u)
      square_step<N, true>(g, a);
    else
      square_step<N, false>(g, a);
  }
}

// Out of the Montgomery form: a / R mod q, fully reduced. (a + m q) / R < 2q / R + q, so
// at most one subtraction of q.
template <int N>
void leave_montgomery(const modulus_group<N>& g, V (&a)[CHAINS][N]) {
  const D d;
  V t[CHAINS][2 * N];
  for (int c = 0; c < CHAINS; c++)
    for (int k = 0; k < 2 * N; k++) t[c][k] = k < N ? a[c][k] : hn::Zero(d);
  reduce<N, CHAINS>(g, 0, t, a);
  for (int c = 0; c < CHAINS; c++) {
    V diff[N], borrow = hn::Zero(d);
    for (int j = 0; j < N; j++) {
      const V x = hn::Add(hn::Sub(a[c][j], g.q[c][j]), borrow);
      borrow = signed_hi(x);
      diff[j] = lo(x);
    }
    // borrow is all ones where a < q
    for (int j = 0; j < N; j++) a[c][j] = hn::Or(hn::And(borrow, a[c][j]), hn::AndNot(borrow, diff[j]));
  }
}

int bit_length64(uint64_t x) { return x == 0 ? 0 : 64 - __builtin_clzll(x); }

// The top bits of the exponent that the start power takes: the split that costs the
// fewest squarings and start steps together. Returns the number of low bits left.
int start_split(unsigned int exponent, int distance_base, unsigned int* h) {
  const int top = bit_length64(exponent) - 1;
  int best_low = top, best_cost = 1 << 30;
  for (int prefix = 1; prefix <= top + 1 && prefix <= 16; prefix++) {
    const int low_bits = top + 1 - prefix;
    const int distance = static_cast<int>(exponent >> low_bits) + distance_base;
    const int cost = low_bits + (distance + STEP_BITS - 1) / STEP_BITS;
    if (cost <= best_cost) best_cost = cost, best_low = low_bits;
  }
  *h = exponent >> best_low;
  return best_low;
}

// 2^exponent mod q for a group, q given as its three 32-bit words per lane (lanes past
// the caller's count repeat its last q), the residues returned the same way.
template <int N>
void pow2_group(unsigned int exponent, const uint64_t (&words)[3][GROUP], uint64_t (&out)[3][GROUP]) {
  const D d;
  modulus_group<N> g;
  for (int c = 0; c < CHAINS; c++) {
    const V low = hn::Or(hn::Load(d, &words[0][c * LANES]), hn::ShiftLeft<32>(hn::Load(d, &words[1][c * LANES])));
    const V high = hn::Load(d, &words[2][c * LANES]);
    const V limbs[4] = {lo(low), lo(hi(low)), lo(hn::Or(hn::ShiftRight<60>(low), hn::ShiftLeft<4>(high))),
                        hn::ShiftRight<26>(high)};
    for (int j = 0; j < N; j++) g.q[c][j] = limbs[j];
  }
  // Start from 2^start, below 2q for every q of the group.
  const int start = prepare<N>(&g);
  unsigned int h;
  const int low_bits = start_split(exponent, LIMB_BITS * N - start, &h);
  V a[CHAINS][N];
  for (int c = 0; c < CHAINS; c++)
    for (int j = 0; j < N; j++) a[c][j] = hn::Set(d, start / LIMB_BITS == j ? uint64_t{1} << (start % LIMB_BITS) : 0);
  for (int distance = static_cast<int>(h) + LIMB_BITS * N - start; distance > 0; distance -= STEP_BITS)
    shift_step<N>(g, a, distance < STEP_BITS ? distance : STEP_BITS);
  square_loop<N>(g, a, exponent & ((1u << low_bits) - 1u), low_bits);
  leave_montgomery<N>(g, a);
  const V word_mask = hn::Set(d, 0xFFFFFFFFu);
  for (int c = 0; c < CHAINS; c++) {
    const V l3 = N > 3 ? a[c][N - 1] : hn::Zero(d);
    const V* l = a[c];
    hn::Store(hn::And(hn::Or(l[0], hn::ShiftLeft<30>(l[1])), word_mask), d, &out[0][c * LANES]);
    hn::Store(hn::And(hn::Or(hn::ShiftRight<2>(l[1]), hn::ShiftLeft<28>(l[2])), word_mask), d, &out[1][c * LANES]);
    hn::Store(hn::Or(hn::ShiftRight<4>(l[2]), hn::ShiftLeft<26>(l3)), d, &out[2][c * LANES]);
  }
}

void pow2_mod(unsigned int exponent, const int96* q, int96* residues, unsigned int count) {
  HWY_ALIGN uint64_t words[3][GROUP];
  HWY_ALIGN uint64_t out[3][GROUP];
  for (unsigned int first = 0; first < count; first += GROUP) {
    const unsigned int n = count - first < GROUP ? count - first : GROUP;
    unsigned int high_words = 0;
    for (int i = 0; i < GROUP; i++) {
      const int96& x = q[first + (static_cast<unsigned int>(i) < n ? i : n - 1)];
      words[0][i] = x.d0;
      words[1][i] = x.d1;
      words[2][i] = x.d2;
      high_words |= x.d2;
    }
    if (high_words >> (THREE_LIMB_BITS - 64) == 0)
      pow2_group<3>(exponent, words, out);
    else
      pow2_group<4>(exponent, words, out);
    for (unsigned int i = 0; i < n; i++)
      residues[first + i] = {static_cast<unsigned int>(out[0][i]), static_cast<unsigned int>(out[1][i]),
                             static_cast<unsigned int>(out[2][i])};
  }
}

bool runs_here() { return true; }

#else

void pow2_mod(unsigned int, const int96*, int96*, unsigned int) {}
bool runs_here() { return false; }

#endif

bool is_avx512() { return HWY_TARGET <= HWY_AVX3; }

}  // namespace HWY_NAMESPACE
}  // namespace zorfel_mont30
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
// The dispatch names the functions unqualified from inside their namespace: where a
// build has one target only (arm64), the dispatch prefixes the target's namespace.
namespace zorfel_mont30 {
HWY_EXPORT(pow2_mod);
HWY_EXPORT(runs_here);
HWY_EXPORT(is_avx512);

bool available() { return HWY_DYNAMIC_DISPATCH(runs_here)(); }
bool on_avx512() { return HWY_DYNAMIC_DISPATCH(is_avx512)(); }
void dispatch_pow2_mod(unsigned int exponent, const int96* q, int96* residues, unsigned int count) {
  HWY_DYNAMIC_DISPATCH(pow2_mod)(exponent, q, residues, count);
}
}  // namespace zorfel_mont30

bool mont30_engine_available() { return zorfel_mont30::available(); }

const char* mont30_engine_target() {
  if (!mont30_engine_available()) return nullptr;
  return zorfel_mont30::on_avx512() ? "AVX-512" : "AVX2";
}

void mont30_pow2_mod(unsigned int exponent, const int96* q, int96* residues, unsigned int count) {
  zorfel_mont30::dispatch_pow2_mod(exponent, q, residues, count);
}
#endif
