// The witness region the candidate-test kernels write beside the result buffer: the
// tested candidates q whose residue 2^p mod q is 1 modulo 2^t, t the stage's witness
// bits. A factor (residue 1) is always one.
//   word 0: the number of witnesses found in the class (atomic; may exceed the slots);
//   words 3n+1, 3n+2, 3n+3: witness n for n < WITNESS_SLOTS, 32-bit words of q, most
//   significant first (in every kernel, also the 24-bit one).
#pragma once

#include "core/device.h"
#include "core/wideint.h"

constexpr int WITNESS_SLOTS = 64;
constexpr int WITNESS_WORDS = 1 + 3 * WITNESS_SLOTS;
constexpr int WITNESS_BYTES = WITNESS_WORDS * 4;

// What a kernel needs to record witnesses, passed by value: the region, the test
// (residue & mask) == match on the residue's low 64 bits, and the end of the stage's
// range: the candidates a class tests past it (its last table's tail) are no witnesses
// of the stage and would only take slots. Switched off, the mask is 0 and match 1,
// which no residue meets, so a kernel never touches a missing region.
struct witness_sink {
  unsigned int* region;
  unsigned int mask_lo, mask_hi;  // the low witness bits of words 0 and 1 of the residue
  unsigned int match_lo;          // 1, or with mask 0 a value that nothing matches
  int96 end;                      // witnesses lie below it
};
constexpr witness_sink WITNESS_SINK_OFF{nullptr, 0u, 0u, 1u, {0u, 0u, 0u}};

// 2^bit_hi as the end of a sink, or 2^96 - 1 (above every kernel's q) for bit_hi >= 96.
constexpr int96 witness_range_end(int bit_hi) {
  if (bit_hi >= 96) return int96{~0u, ~0u, ~0u};
  if (bit_hi < 0) return int96{0u, 0u, 0u};
  return int96{bit_hi < 32 ? 1u << bit_hi : 0u, bit_hi >= 32 && bit_hi < 64 ? 1u << (bit_hi - 32) : 0u,
               bit_hi >= 64 ? 1u << (bit_hi - 64) : 0u};
}

// The sink of `region` (WITNESS_WORDS words) for witness bits 1..63 and candidates below
// `end`; WITNESS_SINK_OFF for a null region or bits out of that range.
constexpr witness_sink witness_sink_for(unsigned int* region, int witness_bits, int96 end) {
  if (region == nullptr || witness_bits < 1 || witness_bits > 63) return WITNESS_SINK_OFF;
  const unsigned long long mask = (1ull << witness_bits) - 1;
  return witness_sink{region, static_cast<unsigned int>(mask), static_cast<unsigned int>(mask >> 32), 1u, end};
}

// True when the residue's low words r0, r1 are those of a witness: a few logic
// operations on the words the kernel has anyway.
ZORFEL_HD_INLINE bool witness_residue_matches(const witness_sink& s, unsigned int r0, unsigned int r1) {
  return (((r0 & s.mask_lo) ^ s.match_lo) | (r1 & s.mask_hi)) == 0u;
}
// True when q lies below the sink's end (a three-word compare).
ZORFEL_HD_INLINE bool witness_in_range(const witness_sink& s, int96 q) {
  return q.d2 != s.end.d2 ? q.d2 < s.end.d2 : (q.d1 != s.end.d1 ? q.d1 < s.end.d1 : q.d0 < s.end.d0);
}

// Witness n of a region read back (n < WITNESS_SLOTS), as int96 words d0 (least
// significant) .. d2.
inline int96 witness_region_entry(const unsigned int* region, int n) {
  return int96{region[3 * n + 3], region[3 * n + 2], region[3 * n + 1]};
}
