// Re-check of a factor that a kernel reported, with arithmetic of its own (64-bit limbs,
// a square-and-double power and long division), so that a faulty kernel or
// device can never get a wrong factor reported.
#pragma once

#include "core/uint128.h"
#include "core/wideint.h"

// (a * b) mod q, exact. Precondition: a, b < q < 2^127.
uint128 factor_check_multiply_mod(uint128 a, uint128 b, uint128 q);
// The same by portable long division, 64 bits at a time: what factor_check_multiply_mod()
// does where the compiler has no 128-bit integer, and for q < 2^64 or q >= 2^96.
// Precondition: q > 0.
uint128 factor_check_multiply_mod_portable(uint128 a, uint128 b, uint128 q);

// 2^exponent mod q. Precondition: 1 < q < 2^127 (returns 0 otherwise).
uint128 factor_check_pow2_mod(unsigned int exponent, uint128 q);

// 1 when q is a factor of M(exponent) of the form trial factoring finds: q > 1,
// q - 1 divisible by 2 * exponent (q = 2kp + 1 with k >= 1), q = +-1 mod 8, and
// 2^exponent = 1 mod q; else 0. An exponent of 0 and q >= 2^127 give 0.
int factor_is_genuine(unsigned int exponent, uint128 q);
// The same for the kernels' result types: int96 words d0 (least significant) .. d2, and
// int72 24-bit limbs taken exactly as the decimal conversion takes them, so the number
// checked is the number that would be printed.
int factor_is_genuine(unsigned int exponent, int96 q);
int factor_is_genuine(unsigned int exponent, int72 q);
