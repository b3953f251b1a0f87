// The two 96-bit arithmetic backends against each other (word for word, on edge-biased
// inputs of every size) and the building blocks of barrett_core.h against GMP.
#include <gtest/gtest.h>

#include "kernel_test_support.h"
#include "kernels/arith96.h"
#include "kernels/barrett_core.h"

namespace {

using C = arith96_chain;
using W = arith96_wide;

bool same(int96 a, int96 b) { return a.d0 == b.d0 && a.d1 == b.d1 && a.d2 == b.d2; }
bool same(int192 a, int192 b) {
  return a.d0 == b.d0 && a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3 && a.d4 == b.d4 && a.d5 == b.d5;
}
// The chain backend's four words are joined into one number, d3 weighing 2^96, because the wide
// backend returns its 128-bit results as a plain u128.
bool same(words128 a, u128 b) { return u128_of(int96{a.d0, a.d1, a.d2}) + (u128{a.d3} << 96) == b; }
std::string show(int192 b) {
  char s[120];
  std::snprintf(s, sizeof s, "%08x %08x %08x %08x %08x %08x", b.d5, b.d4, b.d3, b.d2, b.d1, b.d0);
  return s;
}
// Braced initialisers are evaluated from left to right, so a given seed fills the fields with the
// same words under every compiler.
int192 random192(edge_random& r) { return {r.word(), r.word(), r.word(), r.word(), r.word(), r.word()}; }
// The words are stored lowest first; each cast keeps the low 32 bits of the shifted value.
words128 words128_of(u128 v) {
  return {static_cast<unsigned int>(v), static_cast<unsigned int>(v >> 32), static_cast<unsigned int>(v >> 64),
          static_cast<unsigned int>(v >> 96)};
}

constexpr int kRounds = 200000;

TEST(ArithBackends, WordOperationsAgree) {
  edge_random r(1);
  int failures = 0;
  // The loop stops after ten failures, so a broken operation does not flood the log with up to
  // 200000 messages.
  for (int i = 0; i < kRounds && failures < 10; i++) {
    const int96 a = int96_of(r.value96()), b = int96_of(r.value96());
    const unsigned int x = r.word(), bit = static_cast<unsigned int>(r.below(2));
    const unsigned int sh = static_cast<unsigned int>(r.below(32));
    const int192 w = random192(r);
    const u128 a128 = r.value128(), b128 = r.value128();
    // The wide backend has its own operand types. Inputs enter through make96 and make192, and
    // results return through words96 and words192 before they are compared.
    const auto A = W::make96(a), B = W::make96(b);
    const auto wb = W::make192(w);
    // This shows agreement only; a mistake common to both backends would pass here. The fixed
    // shifts cover different word moves: 1 and 19 stay below a word, 44 is one word plus 12 bits,
    // and 64 is exactly two words. The dbl_if160 operands have a zero top word, so they fit in 160
    // bits.
    bool ok = same(C::add(a, b), W::words96(W::add(A, B))) && same(C::sub(a, b), W::words96(W::sub(A, B))) &&
              same(C::cond_sub(a, b), W::words96(W::cond_sub(A, B))) && C::ge(a, b) == W::ge(A, B) &&
              same(C::dbl_if(a, bit), W::words96(W::dbl_if(A, bit))) && same(C::shl<1>(a), W::words96(W::shl<1>(A))) &&
              same(C::shl<19>(a), W::words96(W::shl<19>(A))) && same(C::shl<44>(a), W::words96(W::shl<44>(A))) &&
              same(C::shl<64>(a), W::words96(W::shl<64>(A))) && same(C::mul32(x, a), W::words96(W::mul32(x, A))) &&
              same(C::mul_lo(a, b), W::words96(W::mul_lo(A, B))) && same(C::qhat(a, b), W::words96(W::qhat(A, B))) &&
              same(C::sqr(a), W::words192(W::sqr(A))) && same(C::sqr160(a), W::words192(W::sqr160(A))) &&
              same(C::dbl_if192(w, bit), W::words192(W::dbl_if192(wb, bit))) &&
              same(C::dbl_if160(C::make192({w.d0, w.d1, w.d2, w.d3, w.d4, 0u}), bit),
                   W::words192(W::dbl_if160(W::make192({w.d0, w.d1, w.d2, w.d3, w.d4, 0u}), bit))) &&
              same(C::shr64(w), W::words96(W::shr64(wb))) && same(C::shr(w, sh), W::words96(W::shr(wb, sh))) &&
              same(C::low96(w), W::words96(W::low96(wb))) && same(C::low128(w), W::low128(wb)) &&
              same(C::mul_lo128(a, b), W::mul_lo128(A, B)) && same(C::mul32_128(x, a), W::mul32_128(x, A)) &&
              same(C::sub128(words128_of(a128), words128_of(b128)), W::sub128(a128, b128)) &&
              same(C::dbl_if128(words128_of(a128), bit), W::dbl_if128(a128, bit)) &&
              C::top64_128(words128_of(a128)) == W::top64_128(a128) && C::mid64(a) == W::mid64(A) &&
              C::low64(a) == W::low64(A) && C::top32(a) == W::top32(A) && C::is_one(a) == W::is_one(A);
    // cond_sub128 is used only when r - m < 2^96 (or r < m with r < 2^96).
    const u128 m96 = u128_of(b), r128 = (a128 & (pow2_u128(97) - 1)) % (2 * (m96 | 1));
    // Taking r128 modulo 2 * (m | 1) meets the precondition and avoids a division by zero for m =
    // 0. For m = 6 the modulus is 14, so r is at most 13 and r - m at most 7. In general r - m is
    // at most m + 1 for even m and below m for odd m, which stays under 2^96.
    ok = ok && same(C::cond_sub128(words128_of(r128), b), W::words96(W::cond_sub128(r128, W::make96(b))));
    if (!ok) {
      failures++;
      ADD_FAILURE() << "backends differ for a=" << hex128(u128_of(a)) << " b=" << hex128(u128_of(b)) << " x=" << x
                    << " bit=" << bit << " sh=" << sh << " w=" << show(w) << " a128=" << hex128(a128)
                    << " b128=" << hex128(b128);
    }
  }
}

TEST(ArithBackends, ProductsMatchGmp) {
  edge_random r(2);
  mpz_t za, zb, zp, zt;
  mpz_inits(za, zb, zp, zt, nullptr);
  int failures = 0;
  for (int i = 0; i < kRounds / 4 && failures < 10; i++) {
    const u128 a = r.value96(), b = r.value96();
    mpz_set_u128(za, a);
    mpz_set_u128(zb, b);
    // Full square.
    mpz_mul(zp, za, za);
    const int192 sq = C::sqr(int96_of(a));
    // The 192-bit square does not fit in a u128, so it is rebuilt in GMP as the upper three words
    // times 2^96 plus the lower three.
    mpz_set_u128(zt, u128_of(int96{sq.d3, sq.d4, sq.d5}));
    mpz_mul_2exp(zt, zt, 96);
    mpz_t low;
    mpz_init(low);
    mpz_set_u128(low, u128_of(int96{sq.d0, sq.d1, sq.d2}));
    mpz_add(zt, zt, low);
    mpz_clear(low);
    bool ok = mpz_cmp(zt, zp) == 0;
    // Low 96 bits of a product.
    mpz_mul(zp, za, zb);
    mpz_fdiv_r_2exp(zt, zp, 96);
    ok = ok && u128_of(C::mul_lo(int96_of(a), int96_of(b))) == u128_of_mpz(zt);
    // Truncated high product: at most 2 below floor(a*b / 2^96).
    mpz_fdiv_q_2exp(zt, zp, 96);
    const u128 exact = u128_of_mpz(zt), q = u128_of(C::qhat(int96_of(a), int96_of(b)));
    // The estimate may be low but never high. Testing q <= exact first also keeps the unsigned
    // difference from wrapping.
    ok = ok && q <= exact && exact - q <= 2;
    if (!ok) {
      failures++;
      ADD_FAILURE() << "a=" << hex128(a) << " b=" << hex128(b) << " qhat=" << hex128(q) << " exact=" << hex128(exact);
    }
  }
  mpz_clears(za, zb, zp, zt, nullptr);
}

// Both backends' quotient estimates give float_quotient's value bit for bit. Scales of
// every exponent (including those the fixed-point form of the wide backend leaves to
// the float path); dividends just below, at and above the multiples x * scale = n,
// where the float roundings can carry the product across n, and random ones.
TEST(ArithBackends, QuotientEstimatesAgree) {
  edge_random r(5);
  int failures = 0;
  for (int i = 0; i < kRounds / 4 && failures < 10; i++) {
    // Every fourth round draws an exponent field from 1 to 200, the others from 59 to 118. The
    // field is never 0 or 255, so the scale is always a normal, finite float.
    const unsigned int e = 1 + static_cast<unsigned int>(r.below(i % 4 == 0 ? 200 : 60)) + (i % 4 == 0 ? 0u : 58u);
    // Two rounds in eight take the extreme significands: all zeros, an exact power of two, and all
    // ones, the last float before the next power.
    const unsigned int significand = i % 8 == 1 ? 0u : (i % 8 == 2 ? 0x7FFFFFu : r.word() & 0x7FFFFFu);
    const float scale = bits_as_float((e << 23) | significand);
    const W::quotient_scale prepared = W::prepare_quotient(scale);
    // scale = mt * 2^(e - 150); x near n / scale = n * 2^(150 - e) / mt.
    const uint64_t mt = significand | 0x800000u;
    const uint64_t n = r.below(4) == 0 ? r.below(100000) : r.below(80);
    uint64_t x = r.value128() >> 64;
    // This shift inverts the scale. For scale = 2^-32, e is 95, mt is 2^23 and sh is 55, so n = 5
    // gives x near 5 * 2^32. Since n is below 2^17, a shift under 100 keeps n << sh within 128
    // bits.
    const int sh = 150 - static_cast<int>(e);
    if (sh >= 0 && sh < 100 && r.below(8) != 0) {
      const u128 exact = (u128{n} << sh) / mt;
      // The offset runs from -3 to +3 around the multiple. The upper limit keeps exact + 3 from
      // passing 2^64; beyond it, x keeps its random value.
      if (exact < (u128{1} << 64) - 8) x = static_cast<uint64_t>(exact) - 3 + r.below(7);
    } else if (r.below(2) == 0) {
      // A random right shift spreads the dividends over all magnitudes instead of leaving nearly
      // all of them close to 2^64.
      x >>= r.below(64);
    }
    const unsigned int expected = float_quotient(x, scale);
    if (W::quotient(x, prepared) != expected || C::quotient(x, C::prepare_quotient(scale)) != expected) {
      failures++;
      ADD_FAILURE() << "x=" << x << " scale bits=" << std::hex << float_bits(scale) << std::dec
                    << " wide=" << W::quotient(x, prepared) << " expected=" << expected;
    }
  }
}

// floor(2^(s+96) / m) exactly, for s = 64 with 2^64 < m < 2^80 and s = 65 .. 94 with
// 2^s < m < 2^(s+1).
template <class A>
void check_barrett_constant(uint64_t seed) {
  edge_random r(seed);
  mpz_t num, zm, zq;
  mpz_inits(num, zm, zq, nullptr);
  int failures = 0;
  for (int i = 0; i < kRounds / 4 && failures < 10; i++) {
    // The case s = 64 is drawn on purpose in a third of the rounds, because it alone allows moduli
    // many bits longer than s.
    int s = r.below(3) == 0 ? 64 : 64 + static_cast<int>(r.below(31));
    int hi_bits = s == 64 ? 65 + static_cast<int>(r.below(15)) : s + 1;
    u128 m = r.odd_between(s, hi_bits);
    if (r.below(4) == 0) m &= ~u128{1};  // even moduli (the normalised ones) too
    // Clearing the low bit can turn 2^s + 1 into 2^s, for which the quotient would be exactly 2^96
    // and no longer fit in three words. Any m above 2^s keeps it below 2^96.
    if (m <= pow2_u128(s)) m = pow2_u128(s) + 1;
    const float ft = quotient_factor(static_cast<uint64_t>(m >> 32));
    const auto u = A::words96(barrett_constant<A>(A::make96(int96_of(m)), ft, A::make96(int96_of(pow2_u128(s)))));
    // The numerator reaches 2^190 for s = 94, so the reference division is done in GMP.
    mpz_set_ui(num, 1);
    mpz_mul_2exp(num, num, s + 96);
    mpz_set_u128(zm, m);
    mpz_fdiv_q(zq, num, zm);
    if (u128_of(u) != u128_of_mpz(zq)) {
      failures++;
      ADD_FAILURE() << "s=" << s << " m=" << hex128(m) << " u=" << hex128(u128_of(u))
                    << " expected=" << hex128(u128_of_mpz(zq));
    }
  }
  mpz_clears(num, zm, zq, nullptr);
}
// Both instantiations use the same seed, so the two backends are tested on the same moduli.
TEST(BarrettCore, ConstantIsExactChain) { check_barrett_constant<C>(3); }
TEST(BarrettCore, ConstantIsExactWide) { check_barrett_constant<W>(3); }

// reduce96: r mod m for every r < 2^96 and 1 <= m < 2^95, with ft_m from the
// normalised modulus as the generic kernels form it.
template <class A>
void check_reduce96(uint64_t seed) {
  edge_random r(seed);
  int failures = 0;
  for (int i = 0; i < kRounds / 2 && failures < 10; i++) {
    const int bits = 1 + static_cast<int>(r.below(95));
    // The modulus 1 is forced now and then; its remainder must be 0 for every x.
    const u128 m = r.below(50) == 0 ? u128{1} : r.with_bits(bits);
    // A quarter of the dividends lie below m * 1000, which gives small quotients even for small
    // moduli. The product stays under 2^105 and so fits in a u128.
    const u128 x = r.below(4) == 0 ? r.value96() % (m * (1 + r.below(1000))) : r.value96();
    // float(m) scaled like the kernels: ft of m shifted up to 95 bits, scaled back.
    int z = 95;
    // z ends as 95 minus the bit length of m. For m = 5, three bits long, z is 92, and m << z has
    // its top bit at position 94.
    for (u128 t = m; t != 0; t >>= 1) z--;
    const u128 big = m << z;
    // The factor comes from the top bits of the shifted modulus, so the shift by z has to be
    // undone in the float. The exponent z - 32 also accounts for the 32 bits dropped from big; it
    // runs from -32 for a 95-bit m to 62 for m = 1.
    const float ft_m = __fmul_rn(quotient_factor(static_cast<uint64_t>(big >> 32)), pow2f(z - 32));
    const u128 got = u128_of(A::words96(reduce96<A>(A::make96(int96_of(x)), A::make96(int96_of(m)), ft_m)));
    if (got != x % m) {
      failures++;
      ADD_FAILURE() << "x=" << hex128(x) << " m=" << hex128(m) << " got=" << hex128(got)
                    << " expected=" << hex128(x % m);
    }
  }
}
TEST(BarrettCore, Reduce96Chain) { check_reduce96<C>(4); }
TEST(BarrettCore, Reduce96Wide) { check_reduce96<W>(4); }

TEST(BarrettCore, CandidateQ) {
  // The expected value is 2 * exponent * k + 1, worked out in 128 bits. The second case comes to
  // about 2^97 and so checks the wrap at 96 bits. In the last, doubling 0x80000001 already gives
  // 2^32 + 2, so the carry out of the low word must be kept.
  struct {
    unsigned int exponent;
    uint64_t k;
    u128 q;
  } cases[] = {
      {66362159u, 1u, 2u * 66362159u + 1},
      {4294967291u, 0xFFFFFFFFFFFFFFFFull, u128{2} * 4294967291u * 0xFFFFFFFFFFFFFFFFull + 1},
      {100003u, 0x80000000ull, u128{2} * 100003u * 0x80000000ull + 1},
      {0x80000001u, 0x123456789ABCDEFull, u128{2} * 0x80000001u * 0x123456789ABCDEFull + 1},
  };
  // Modulo 2^96, like the three words that hold it.
  for (const auto& c : cases)
    EXPECT_EQ(hex128(u128_of(candidate_q(c.exponent, c.k))), hex128(c.q & (pow2_u128(96) - 1))) << c.exponent;
}

}  // namespace
