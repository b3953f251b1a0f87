// One witness's check and the count's verdict.
#include "proof/witness.h"

#include <cmath>

#include "core/factor_check.h"

bool witness_verifies(unsigned int exponent, unsigned __int128 q, int witness_bits) {
  if (q <= 1 || exponent == 0) return false;
  const uint128 r = factor_check_pow2_mod(exponent,
                                          uint128_make(static_cast<uint64_t>(q >> 64), static_cast<uint64_t>(q)));
  return residue_is_witness((static_cast<unsigned __int128>(r.hi) << 64) | r.lo, witness_bits);
}

witness_count_verdict judge_witness_count(long long prime_witnesses, double expected) {
  witness_count_verdict v{expected, 0.0, false};
  if (expected > 0.0) v.z = (static_cast<double>(prime_witnesses) - expected) / std::sqrt(expected);
  v.too_few = v.z < -WITNESS_SHORT_SIGMAS;
  return v;
}
