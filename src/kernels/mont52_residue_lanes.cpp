// The residue engine's run-time boundary: the CPU is asked once, and only then is the
// AVX-512 unit entered.
#include "kernels/mont52_residue.h"

#include "hostcuda/cpu_arch.h"
#include "kernels/mont52_avx512.h"

bool mont52_engine_available() {
  // The static is initialised on the first call and later calls reuse the answer; a build without
  // the vector body stops at the && and never asks the CPU.
  static const bool available = mont52_avx512_compiled() && cpu_has_avx512_ifma();
  return available;
}

// Nothing here asks the CPU, so the caller must already have had true from
// mont52_engine_available().
void mont52_pow2_mod(unsigned int exponent, const int96* q, int96* residues, unsigned int count,
                     mont52_squaring squaring) {
  // by_size is only a permission: a single q of 2^76 or more sends its whole group of 64 through
  // the full squaring.
  mont52_pow2_mod_avx512(exponent, q, residues, count, squaring == mont52_squaring::by_size);
}

void mont52_test_candidates(unsigned int exponent, uint64_t k0, unsigned int modulus, const unsigned int* offsets,
                            unsigned int count, uint64_t witness_mask, uint64_t witness_match, uint64_t* flags,
                            int96* residues) {
  mont52_test_candidates_avx512(exponent, k0, modulus, offsets, count, witness_mask, witness_match, flags, residues,
                                true);
}
void mont52_test_candidates(unsigned int exponent, uint64_t k0, unsigned int modulus, const unsigned short* offsets,
                            unsigned int count, uint64_t witness_mask, uint64_t witness_match, uint64_t* flags,
                            int96* residues) {
  // The 16-bit offsets are widened to 64-bit lanes before the multiply by modulus, so equal
  // offsets give the same flags in either overload.
  mont52_test_candidates_avx512(exponent, k0, modulus, offsets, count, witness_mask, witness_match, flags, residues,
                                true);
}
