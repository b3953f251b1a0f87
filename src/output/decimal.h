// Decimal text of the kernels' wide integers (factors for the console, the results
// files and the factor list) and of the host's 128-bit integer, and the reading of the
// latter (witnesses in the proof line and the witness file).
#pragma once

#include <cstddef>

#include "core/uint128.h"
#include "core/wideint.h"

// Longest decimal text of a 192-bit value (58 digits) plus its terminating zero.
constexpr int DECIMAL_TEXT_SIZE = 59;

// Writes the decimal text of `value` into `out` (at least DECIMAL_TEXT_SIZE characters):
// no sign, no separators, no leading zeros; 0 gives "0".
void int192_to_decimal(int192 value, char* out);
// The same for the narrower types, through their int192 layout.
void int72_to_decimal(int72 value, char* out);
void int96_to_decimal(int96 value, char* out);
void int144_to_decimal(int144 value, char* out);
void uint128_to_decimal(uint128 value, char* out);

// The value of `length` decimal digits at `text` (leading zeros allowed). False when
// there is none, a character is no digit, or the value is 2^128 or more.
bool uint128_from_decimal(const char* text, size_t length, uint128* out);
