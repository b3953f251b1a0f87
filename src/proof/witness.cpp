// One witness's check and the count's verdict.
#include "proof/witness.h"

#include <cmath>

#include "core/factor_check.h"

// A factor q of M(exponent) leaves residue 1 and so passes for whatever witness_bits.
bool witness_verifies(unsigned int exponent, uint128 q, int witness_bits) {
  if (q <= uint128_from(1) || exponent == 0) return false;
  return residue_is_witness(factor_check_pow2_mod(exponent, q), witness_bits);
}

witness_count_verdict judge_witness_count(long long prime_witnesses, double expected) {
  witness_count_verdict v{expected, 0.0, false};
  // With 1000 expected, sigma is 31.6: 841 primes give z = -5.03 and are too few, 842 are not.
  if (expected > 0.0) v.z = (static_cast<double>(prime_witnesses) - expected) / std::sqrt(expected);
  v.too_few = v.z < -WITNESS_SHORT_SIGMAS;
  return v;
}
