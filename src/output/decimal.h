// Decimal text of the kernels' wide integers (factors for the console, the results
// files and the factor list).
#pragma once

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
