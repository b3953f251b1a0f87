// Decimal conversion of the wide integers by repeated long division by ten.
#include "output/decimal.h"

#include <cstdint>

// Converts wide integers to decimal text and parses text back to 128 bits. The narrower types are
// widened to int192 and share one division loop, so out needs room for the digits and a
// terminator.
void int192_to_decimal(int192 value, char* out) {
  uint32_t words[6] = {value.d0, value.d1, value.d2, value.d3, value.d4, value.d5};
  char digits[DECIMAL_TEXT_SIZE];
  int count = 0;
  auto is_zero = [&words]() {
    for (uint32_t w : words)
      if (w != 0) return false;
    return true;
  };
  while (!is_zero() && count < DECIMAL_TEXT_SIZE - 1) {
    uint64_t remainder = 0;
    // Starting at the top limb keeps the remainder below 10, so each partial quotient fits 32
    // bits.
    for (int i = 5; i >= 0; i--) {
      uint64_t part = (remainder << 32) | words[i];
      words[i] = static_cast<uint32_t>(part / 10);
      remainder = part % 10;
    }
    digits[count++] = static_cast<char>('0' + remainder);
  }
  // Zero never enters the loop above.
  if (count == 0) digits[count++] = '0';
  // Digits were produced lowest first.
  for (int i = 0; i < count; i++) out[i] = digits[count - 1 - i];
  out[count] = '\0';
}

void int72_to_decimal(int72 value, char* out) { int192_to_decimal(int192_from_int72(value), out); }

void int96_to_decimal(int96 value, char* out) { int192_to_decimal(int192_from_int96(value), out); }

void int144_to_decimal(int144 value, char* out) { int192_to_decimal(int192_from_int144(value), out); }

void uint128_to_decimal(uint128 value, char* out) {
  int192_to_decimal(int192{static_cast<uint32_t>(value.lo), static_cast<uint32_t>(value.lo >> 32),
                           static_cast<uint32_t>(value.hi), static_cast<uint32_t>(value.hi >> 32), 0, 0},
                    out);
}

// Accepts bare digits only, with no sign or spaces; on failure out stays untouched.
bool uint128_from_decimal(const char* text, size_t length, uint128* out) {
  if (length == 0) return false;
  const uint128 top = uint128_make(~uint64_t{0}, ~uint64_t{0});
  uint128 value = uint128_from(0);
  for (size_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying, since the product would wrap: 2^128 - 1 ends in 5, so after its
    // leading digits 5 passes and 6 fails.
    if (value > uint128_divide(top - uint128_from(digit), 10).quotient) return false;  // 10 v + d would pass 2^128
    value = value * 10 + uint128_from(digit);
  }
  *out = value;
  return true;
}
