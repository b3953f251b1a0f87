// The host code's own 128-bit type against GMP on random words biased to the edges
// (all ones, all zeros, carries across the 64-bit halves), so the test holds where the
// compiler has no 128-bit integer of its own.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/uint128.h"

namespace {

// A number as GMP holds it, built and read in 32-bit pieces (unsigned long has 32 bits
// on Windows).
struct Number {
  mpz_t v;
  explicit Number(uint128 x) {
    mpz_init(v);
    for (int shift = 96; shift >= 0; shift -= 32) {
      mpz_mul_2exp(v, v, 32);
      mpz_add_ui(v, v, static_cast<unsigned long>(static_cast<uint32_t>((x >> shift).lo)));
    }
  }
  Number() { mpz_init(v); }
  ~Number() { mpz_clear(v); }
  // The low 128 bits as a decimal text.
  std::string low128_text() {
    Number mask;
    mpz_ui_pow_ui(mask.v, 2, 128);
    mpz_fdiv_r(v, v, mask.v);
    char text[64];
    mpz_get_str(text, 10, v);
    return text;
  }
};

std::string text_of(uint128 x) { return Number(x).low128_text(); }

uint64_t edge_biased_word(std::mt19937_64& random) {
  switch (random() % 6) {
    case 0: return 0;
    case 1: return ~uint64_t{0};
    case 2: return uint64_t{1} << (random() % 64);
    case 3: return ~uint64_t{0} >> (random() % 64);
    default: return random();
  }
}

uint128 edge_biased(std::mt19937_64& random) {
  return uint128_make(edge_biased_word(random), edge_biased_word(random));
}

TEST(Uint128, ArithmeticAgreesWithGmp) {
  std::mt19937_64 random(128);
  for (int i = 0; i < 20000; i++) {
    const uint128 a = edge_biased(random), b = edge_biased(random);
    const unsigned int shift = static_cast<unsigned int>(random() % 128);
    const uint64_t factor = edge_biased_word(random);
    Number na(a), nb(b), result;
    SCOPED_TRACE("a=" + text_of(a) + " b=" + text_of(b) + " shift=" + std::to_string(shift));

    mpz_add(result.v, na.v, nb.v);
    ASSERT_EQ(text_of(a + b), result.low128_text());
    mpz_sub(result.v, na.v, nb.v);
    mpz_add(result.v, result.v, Number(uint128_make(~uint64_t{0}, ~uint64_t{0})).v);
    mpz_add_ui(result.v, result.v, 1);  // + 2^128: the difference modulo 2^128, never negative
    ASSERT_EQ(text_of(a - b), result.low128_text());
    mpz_mul_2exp(result.v, na.v, shift);
    ASSERT_EQ(text_of(a << shift), result.low128_text());
    mpz_fdiv_q_2exp(result.v, na.v, shift);
    ASSERT_EQ(text_of(a >> shift), result.low128_text());
    Number nf(uint128_from(factor));
    mpz_mul(result.v, na.v, nf.v);
    ASSERT_EQ(text_of(a * factor), result.low128_text());
    mpz_mul(result.v, Number(uint128_from(a.lo)).v, nf.v);
    ASSERT_EQ(text_of(uint128_multiply(a.lo, factor)), result.low128_text());
    // Division by every kind of word: 1, powers of two, all ones, and a top bit set or not.
    const uint64_t divisor = factor == 0 ? 1 : factor;
    const Number nd(uint128_from(divisor));
    const uint128_division division = uint128_divide(a, divisor);
    mpz_fdiv_q(result.v, na.v, nd.v);
    ASSERT_EQ(text_of(division.quotient), result.low128_text());
    mpz_fdiv_r(result.v, na.v, nd.v);
    ASSERT_EQ(text_of(uint128_from(division.remainder)), result.low128_text());
    ASSERT_EQ(uint128_remainder(a, divisor), division.remainder);
    // The narrow division, for a dividend below divisor * 2^64.
    const uint128 narrow = uint128_make(a.hi % divisor, a.lo);
    const uint64_division step = uint128_divide_narrow(narrow, divisor);
    Number nn(narrow);
    mpz_fdiv_q(result.v, nn.v, nd.v);
    ASSERT_EQ(text_of(uint128_from(step.quotient)), result.low128_text());
    mpz_fdiv_r(result.v, nn.v, nd.v);
    ASSERT_EQ(text_of(uint128_from(step.remainder)), result.low128_text());
    const int order = mpz_cmp(na.v, nb.v);
    ASSERT_EQ(a < b, order < 0);
    ASSERT_EQ(a <= b, order <= 0);
    ASSERT_EQ(a > b, order > 0);
    ASSERT_EQ(a >= b, order >= 0);
    ASSERT_EQ(a == b, order == 0);
    ASSERT_EQ(a != b, order != 0);
  }
}

// Quotient digits whose first estimate is one or two too large, and a remainder just
// below the divisor: the corrections of the narrow division.
TEST(Uint128, NarrowDivisionCorrections) {
  const struct {
    uint128 a;
    uint64_t d;
  } cases[] = {
      {uint128_make(0x7FFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu), 0x8000000000000000u},
      {uint128_make(0x7FFFFFFF00000000u, 0), 0x8000000000000001u},
      {uint128_make(0xFFFFFFFE00000000u, 0xFFFFFFFFu), 0xFFFFFFFF00000001u},
      {uint128_make(0x00000000FFFFFFFEu, 0xFFFFFFFF00000000u), 0x00000000FFFFFFFFu},
      {uint128_make(0x8000000000000000u, 0), 0x8000000000000001u},
      {uint128_make(0xFFFFFFFFFFFFFFFEu, 0xFFFFFFFFFFFFFFFFu), 0xFFFFFFFFFFFFFFFFu},
      {uint128_make(0, 0xFFFFFFFFFFFFFFFFu), 1},
      {uint128_make(0x0000000100000000u, 0x00000001FFFFFFFFu), 0x0000000180000000u},
  };
  for (const auto& c : cases) {
    Number na(c.a), nd(uint128_from(c.d)), quotient, remainder;
    mpz_fdiv_qr(quotient.v, remainder.v, na.v, nd.v);
    const uint64_division step = uint128_divide_narrow(c.a, c.d);
    EXPECT_EQ(text_of(uint128_from(step.quotient)), quotient.low128_text()) << text_of(c.a) << " / " << c.d;
    EXPECT_EQ(text_of(uint128_from(step.remainder)), remainder.low128_text()) << text_of(c.a) << " / " << c.d;
  }
}

}  // namespace
