// The host's primality test of witnesses, on the factor re-check's exact arithmetic.
#pragma once

#include "core/uint128.h"

// True when q passes the strong probable-prime test (Miller-Rabin) to the first 13 prime
// bases, 2 ... 41: exact for q < 3.3 * 10^24 (above 2^81), and a composite above that
// passes with a chance far below 4^-13. Precondition: q < 2^127 (false otherwise).
bool is_strong_probable_prime(uint128 q);
