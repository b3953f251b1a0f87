// The bodies of the nine CPU-sieve kernels, written once over an arithmetic backend A:
// take the candidates k_offsets[first .. first + count - 1] from the table (first is
// the thread's launch_thread_index() in a kernel, a list position in the GPU-sieve
// kernels' host path), test them, record the factors and the witnesses. The __global__ kernel runs one thread (A =
// arith96, count 1) as straight-line code; the host runtime's lane entries run W threads per call (A =
// arith96_lanes<W>, 1 <= count <= W), lanes past count testing a copy of the last candidate that is never recorded.
// Guarded so that a file compiled once per SIMD target (Highway's foreach_target)
// gets these templates anew inside each target's namespace; everywhere else the guard
// is an ordinary include guard.
#if defined(ZORFEL_KERNELS_TABLE_KERNEL_BODIES_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZORFEL_KERNELS_TABLE_KERNEL_BODIES_H_
#undef ZORFEL_KERNELS_TABLE_KERNEL_BODIES_H_
#else
#define ZORFEL_KERNELS_TABLE_KERNEL_BODIES_H_
#endif

#include <cstdint>

#include "kernels/arith72.h"
#include "kernels/backend_lanes.h"
#include "kernels/barrett_residue.h"
#include "kernels/generic_residue.h"
#include "kernels/result_buffer.h"
#include "core/sieve_geometry.h"
#include "core/wideint.h"

// Records q, in 24-bit limbs for the 71-bit kernel.
template <int LimbBits>
ZORFEL_DEVICE_INLINE void record_table_factor(unsigned int* results, int96 q) {
  if constexpr (LimbBits == 24) {
    const int72 q24 = int72_of_int96(q);
    record_factor(results, q24.d2, q24.d1, q24.d0);
  } else {
    record_factor(results, q.d2, q.d1, q.d0);
  }
}

// The common body: residue(m) is 2^exponent mod m for the candidates m (a num96 of A).
// Factors go to results, witnesses to the witness region.
template <class A, int LimbBits, class Residue>
ZORFEL_DEVICE_INLINE void table_body(unsigned int first, unsigned int count, unsigned int exponent, uint64_t k0,
                                     const unsigned int* k_offsets, unsigned int* results, witness_sink witnesses,
                                     Residue residue) {
  if constexpr (backend_lanes<A>::value == 1) {
    (void)count;
    const int96 q = candidate_q(exponent, candidate_k(k0, k_offsets[first]));
    const int96 r = A::words96(residue(A::make96(q)));
    if (is_one96(r)) record_table_factor<LimbBits>(results, q);
    record_witness_if(witnesses, r.d0, r.d1, q);
  } else {
    constexpr unsigned int W = backend_lanes<A>::value;
    const typename A::num96 q = A::candidates(exponent, k0, k_offsets + first, count,
                                              static_cast<unsigned int>(CLASS_MODULUS));
    // One pass over the residues' words finds both the factors and the witnesses.
    int96 words[W];
    A::store96(residue(q), words);
    for (unsigned int i = 0; i < count; i++) {
      const bool one = is_one96(words[i]);
      if (!one && !witness_residue_matches(witnesses, words[i].d0, words[i].d1)) continue;
      const int96 qi = candidate_q(exponent, candidate_k(k0, k_offsets[first + i]));
      if (one) record_table_factor<LimbBits>(results, qi);
      record_witness_if(witnesses, words[i].d0, words[i].d1, qi);
    }
  }
}

// The residue tests of the Barrett bodies: Test::mod<A>(m, exponent, low_bits,
// start_power, range_shift) is 2^exponent mod m for the candidates m (a num96 of A),
// Test::residue<A> the same for one int96 q.
template <barrett_variant V>
struct barrett_s64_test {
  template <class A>
  static ZORFEL_HD_INLINE typename A::num96 mod(typename A::num96 m, unsigned int exponent, int low_bits,
                                                int192 start_power, int) {
    return barrett_s64_mod<A, V>(m, exponent, low_bits, start_power);
  }
  template <class A>
  static ZORFEL_HD_INLINE int96 residue(int96 q, unsigned int exponent, int low_bits, int192 start_power, int) {
    return barrett_s64_residue<A, V>(q, exponent, low_bits, start_power);
  }
};
template <barrett_variant V>
struct barrett_sx_test {
  template <class A>
  static ZORFEL_HD_INLINE typename A::num96 mod(typename A::num96 m, unsigned int exponent, int low_bits,
                                                int192 start_power, int range_shift) {
    return barrett_sx_mod<A, V>(m, exponent, low_bits, start_power, range_shift);
  }
  template <class A>
  static ZORFEL_HD_INLINE int96 residue(int96 q, unsigned int exponent, int low_bits, int192 start_power,
                                        int range_shift) {
    return barrett_sx_residue<A, V>(q, exponent, low_bits, start_power, range_shift);
  }
};
// The body of the Barrett kernels: the common body in lanes; for one thread the same
// steps with the test called by name. (nvcc's output for the kernels is what it was
// before the bodies were shared only so: the generic kernels with the lambda of the
// common body, the Barrett kernels with a named call, on every architecture built.)
template <class A, class Test>
ZORFEL_DEVICE_INLINE void barrett_body(unsigned int first, unsigned int count, unsigned int exponent, uint64_t k0,
                                       const unsigned int* k_offsets, int low_bits, int192 start_power,
                                       unsigned int* results, witness_sink witnesses, int range_shift = 0) {
  if constexpr (backend_lanes<A>::value == 1) {
    (void)count;
    const int96 q = candidate_q(exponent, candidate_k(k0, k_offsets[first]));
    const int96 r = Test::template residue<A>(q, exponent, low_bits, start_power, range_shift);
    if (is_one96(r)) record_table_factor<32>(results, q);
    record_witness_if(witnesses, r.d0, r.d1, q);
  } else {
    table_body<A, 32>(first, count, exponent, k0, k_offsets, results, witnesses, [&](typename A::num96 m) {
      return Test::template mod<A>(m, exponent, low_bits, start_power, range_shift);
    });
  }
}

ZORFEL_HD_INLINE uint64_t k_from_int96(int96 k) { return (uint64_t{k.d1} << 32) | k.d0; }

// Barrett kernels 76, 77, 79 (variant V).
template <class A, barrett_variant V>
ZORFEL_DEVICE_INLINE void barrett_table_body(unsigned int first, unsigned int count, unsigned int exponent,
                                             int96 k_origin, const unsigned int* k_offsets, int low_bits,
                                             int192 start_power, unsigned int* results, witness_sink witnesses) {
  barrett_body<A, barrett_s64_test<V>>(first, count, exponent, k_from_int96(k_origin), k_offsets, low_bits, start_power,
                                       results, witnesses);
}
// Barrett kernels 87, 88, 92 (variant V), which take range_shift.
template <class A, barrett_variant V>
ZORFEL_DEVICE_INLINE void barrett_shifted_table_body(unsigned int first, unsigned int count, unsigned int exponent,
                                                     int96 k_origin, const unsigned int* k_offsets, int low_bits,
                                                     int192 start_power, unsigned int* results, int range_shift,
                                                     witness_sink witnesses) {
  barrett_body<A, barrett_sx_test<V>>(first, count, exponent, k_from_int96(k_origin), k_offsets, low_bits, start_power,
                                      results, witnesses, range_shift);
}
// zorfel_75.
template <class A>
ZORFEL_DEVICE_INLINE void mul75_table_body(unsigned int first, unsigned int count, unsigned int exponent,
                                           int96 k_origin, const unsigned int* k_offsets, int low_bits,
                                           int192 start_power, unsigned int* results, witness_sink witnesses) {
  table_body<A, 32>(first, count, exponent, k_from_int96(k_origin), k_offsets, results, witnesses,
                    [&](typename A::num96 m) { return generic_s64_mod<A, 75>(m, exponent, low_bits, start_power); });
}
// zorfel_95.
template <class A>
ZORFEL_DEVICE_INLINE void mul95_table_body(unsigned int first, unsigned int count, unsigned int exponent,
                                           int96 k_origin, const unsigned int* k_offsets, int low_bits,
                                           int192 start_power, unsigned int* results, witness_sink witnesses) {
  table_body<A, 32>(first, count, exponent, k_from_int96(k_origin), k_offsets, results, witnesses,
                    [&](typename A::num96 m) { return mul95_mod<A>(m, exponent, low_bits, start_power); });
}
// zorfel_71: 24-bit limbs in (k_origin, start power) and out (the recorded factor).
template <class A>
ZORFEL_DEVICE_INLINE void mul71_table_body(unsigned int first, unsigned int count, unsigned int exponent,
                                           int72 k_origin, const unsigned int* k_offsets, int low_bits,
                                           int144 start_power, unsigned int* results, witness_sink witnesses) {
  const int192 sp = int192_of_int144(start_power);
  table_body<A, 24>(first, count, exponent, k_from_int72(k_origin), k_offsets, results, witnesses,
                    [&](typename A::num96 m) { return generic_s64_mod<A, 71>(m, exponent, low_bits, sp); });
}

#endif  // ZORFEL_KERNELS_TABLE_KERNEL_BODIES_H_
