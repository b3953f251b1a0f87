// Witnesses: the test of one residue, the host's check of one witness, and the verdict
// on a stage's count of prime witnesses.
#pragma once

#include "core/uint128.h"

// True when r = 1 mod 2^witness_bits (1 <= witness_bits <= 63): r is a witness's residue.
constexpr bool residue_is_witness(uint128 r, int witness_bits) {
  const uint128 one = uint128_from(1);
  return (r & ((one << static_cast<unsigned int>(witness_bits)) - one)) == one;
}

// True when q is a witness of M(exponent): 2^exponent mod q, computed by the factor
// re-check's arithmetic, is 1 mod 2^witness_bits. Precondition: 1 < q < 2^127.
bool witness_verifies(unsigned int exponent, uint128 q, int witness_bits);

// The count of prime witnesses against its expectation E under the binomial model
// (sigma = sqrt(E)): z = (count - E) / sigma, and short when z < -WITNESS_SHORT_SIGMAS,
// the sign that part of the range was skipped.
constexpr double WITNESS_SHORT_SIGMAS = 5.0;
struct witness_count_verdict {
  double expected;
  double z;
  bool too_few;
};
witness_count_verdict judge_witness_count(long long prime_witnesses, double expected);
