// Decimal conversion of the wide integers by repeated long division by ten.
#include "output/decimal.h"

#include <cstdint>

// The wide value is a small array of 32-bit words, lowest first, that the loop divides in place.
void int192_to_decimal(int192 value, char* out) {
  uint32_t words[6] = {value.d0, value.d1, value.d2, value.d3, value.d4, value.d5};
  char digits[DECIMAL_TEXT_SIZE];
  int count = 0;
  auto is_zero = [&words]() {
    for (uint32_t w : words)
      if (w != 0) return false;
    return true;
  };
  // Each pass yields the lowest remaining digit. For 2^32, word 1 leaves remainder 1, then word 0
  // gives 4294967296 / 10 = 429496729 and the digit 6.
  while (!is_zero() && count < DECIMAL_TEXT_SIZE - 1) {
    uint64_t remainder = 0;
    for (int i = 5; i >= 0; i--) {
      uint64_t part = (remainder << 32) | words[i];
      // The cast loses nothing: the remainder is at most 9, so the quotient stays below 2^32.
      words[i] = static_cast<uint32_t>(part / 10);
      remainder = part % 10;
    }
    digits[count++] = static_cast<char>('0' + remainder);
  }
  if (count == 0) digits[count++] = '0';
  // Digits were produced lowest first, so they are copied in reverse.
  for (int i = 0; i < count; i++) out[i] = digits[count - 1 - i];
  out[count] = '\0';
}

void int72_to_decimal(int72 value, char* out) { int192_to_decimal(int192_from_int72(value), out); }

void int96_to_decimal(int96 value, char* out) { int192_to_decimal(int192_from_int96(value), out); }

void int144_to_decimal(int144 value, char* out) { int192_to_decimal(int192_from_int144(value), out); }
