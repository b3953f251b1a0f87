// Decimal text of int72, int96, int144 and int192 values, checked against GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "output/decimal.h"

namespace {

// Decimal text of the value sum(limbs[i] * 2^(bits*i)) by GMP.
std::string gmp_decimal(const unsigned int* limbs, int count, int bits) {
  mpz_t value, limb;
  mpz_init(value);
  mpz_init(limb);
  for (int i = count - 1; i >= 0; i--) {
    // Horner's scheme from the top limb down: each round shifts the sum so far up by one limb and
    // adds the next. Limbs {10, 1} at 32 bits give 1, then 1 * 2^32 + 10 = 4294967306. The caller
    // passes the limbs low word first.
    mpz_mul_2exp(value, value, static_cast<mp_bitcnt_t>(bits));
    mpz_set_ui(limb, limbs[i]);
    mpz_add(value, value, limb);
  }
  char* text = mpz_get_str(nullptr, 10, value);
  std::string result = text;
  // mpz_get_str() was given no buffer, so GMP allocated the text itself. It has to go back through
  // GMP's own release function, which wants the allocated size: the digits plus the closing zero.
  void (*release)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(text, strlen(text) + 1);
  mpz_clear(limb);
  mpz_clear(value);
  return result;
}

// Random words biased towards the edge values that break carries.
unsigned int edge_biased_word(std::mt19937& rng) {
  static const unsigned int edges[] = {0u, 1u, 9u, 10u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  // Half the draws pick one of the eight edge words, the other half take a fresh random word. The
  // second draw happens only in that half, but the fixed seeds still repeat the same sequence in
  // each run.
  unsigned int pick = rng() % 16;
  return pick < 8 ? edges[pick] : static_cast<unsigned int>(rng());
}

std::string decimal_of(int192 v) {
  char text[DECIMAL_TEXT_SIZE];
  int192_to_decimal(v, text);
  return text;
}

TEST(Decimal, KnownValues) {
  char text[DECIMAL_TEXT_SIZE];
  int96_to_decimal(int96{0, 0, 0}, text);
  EXPECT_STREQ(text, "0");
  int96_to_decimal(int96{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, text);
  EXPECT_STREQ(text, "79228162514264337593543950335");
  // The low word comes first: 1 * 2^32 + 2606697241 = 4294967296 + 2606697241.
  int96_to_decimal(int96{2606697241u, 1u, 0u}, text);  // 6901664537
  EXPECT_STREQ(text, "6901664537");
  // An int72 is three limbs of 24 bits, so its largest limb is 0xFFFFFF and not a full word.
  int72_to_decimal(int72{0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu}, text);  // 2^72 - 1
  EXPECT_STREQ(text, "4722366482869645213695");
  int144_to_decimal(int144{0, 0, 0, 0, 0, 0}, text);
  EXPECT_STREQ(text, "0");
  int192 top{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(decimal_of(top), "6277101735386680763835789423207666416102355444464034512895");
  EXPECT_EQ(decimal_of(int192{10, 0, 0, 0, 0, 0}), "10");
  // Only the sixth word is set, and it weighs 2^(5 * 32). The zero words below it must still yield
  // their digits.
  EXPECT_EQ(decimal_of(int192{0, 0, 0, 0, 0, 1}), "1461501637330902918203684832716283019655932542976");  // 2^160
}

TEST(Decimal, RandomValuesMatchGmp) {
  std::mt19937 rng(20260131);
  for (int round = 0; round < 2000; round++) {
    unsigned int w[6];
    for (unsigned int& x : w) x = edge_biased_word(rng);
    // Shorter values too, so every digit count is visited.
    int used = 1 + round % 6;
    // Keeps the low `used` words: round 0 leaves one, round 5 all six, then it starts over. The
    // int96 check takes the lowest three words of the same array.
    for (int i = used; i < 6; i++) w[i] = 0;
    char text[DECIMAL_TEXT_SIZE];

    int192_to_decimal(int192{w[0], w[1], w[2], w[3], w[4], w[5]}, text);
    ASSERT_EQ(text, gmp_decimal(w, 6, 32)) << "int192 round " << round;

    int96_to_decimal(int96{w[0], w[1], w[2]}, text);
    ASSERT_EQ(text, gmp_decimal(w, 3, 32)) << "int96 round " << round;

    unsigned int l[6];
    // The 24-bit types get the same words cut to their low 24 bits, so the edges change:
    // 0xFFFFFFFF becomes the full limb 0xFFFFFF, and 0x80000000 becomes 0.
    for (int i = 0; i < 6; i++) l[i] = w[i] & 0xFFFFFFu;
    int72_to_decimal(int72{l[0], l[1], l[2]}, text);
    ASSERT_EQ(text, gmp_decimal(l, 3, 24)) << "int72 round " << round;
    int144_to_decimal(int144{l[0], l[1], l[2], l[3], l[4], l[5]}, text);
    ASSERT_EQ(text, gmp_decimal(l, 6, 24)) << "int144 round " << round;
  }
}

// The host's 128-bit integer to text and back, against GMP's text: every digit count,
// 0 and 2^128 - 1; and the texts the reader must turn down.
TEST(Decimal, Uint128BothWays) {
  std::mt19937 rng(128);
  for (int round = 0; round < 2000; round++) {
    unsigned int w[4];
    for (unsigned int& x : w) x = edge_biased_word(rng);
    // Keeps one to four low words in turn, so short values come up as often as full ones.
    for (int i = 1 + round % 4; i < 4; i++) w[i] = 0;
    // uint128_make() takes the high half first, while w[] and gmp_decimal() run from the low word
    // up.
    const uint128 value = uint128_make((uint64_t{w[3]} << 32) | w[2], (uint64_t{w[1]} << 32) | w[0]);
    const std::string expected = gmp_decimal(w, 4, 32);
    char text[DECIMAL_TEXT_SIZE];
    uint128_to_decimal(value, text);
    ASSERT_EQ(text, expected) << "round " << round;
    // Leading zeros must not count towards a length limit: a 39-digit value becomes 42 characters
    // here and still has to be read.
    const std::string padded = "000" + expected;
    uint128 back = uint128_from(0);
    ASSERT_TRUE(uint128_from_decimal(padded.data(), padded.size(), &back)) << padded;
    ASSERT_TRUE(back == value) << padded;
  }
  const std::string top = "340282366920938463463374607431768211455";  // 2^128 - 1
  uint128 v = uint128_from(0);
  ASSERT_TRUE(uint128_from_decimal(top.data(), top.size(), &v));
  EXPECT_TRUE(v == uint128_make(~uint64_t{0}, ~uint64_t{0}));
  // The second text is 2^128, one too many in the last digit added. The third is ten times 2^128 -
  // 1, which already overflows when multiplied by ten. The others are the empty text, a letter
  // after digits, a sign, and a space on either side.
  const char* refused[] = {
      "",  "340282366920938463463374607431768211456", "3402823669209384634633746074317682114550", "12a", "-1", " 1",
      "1 "};
  for (const char* text : refused) {
    // The 7 is a marker: a refused text must leave the caller's value as it was, even when some
    // digits were read before the fault, as in "12a".
    uint128 unchanged = uint128_from(7);
    EXPECT_FALSE(uint128_from_decimal(text, strlen(text), &unchanged)) << "\"" << text << "\"";
    EXPECT_TRUE(unchanged == uint128_from(7)) << text;
  }
}

}  // namespace
