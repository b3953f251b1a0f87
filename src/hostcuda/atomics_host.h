// Device atomics for the host build: real atomic read-modify-writes on host memory,
// with the GPU's results (each returns the old value).
#pragma once

#include <cstdint>

// Old >= limit stores 0, else old + 1; returns old.
inline unsigned int atomicInc(unsigned int* address, unsigned int limit) {
  // This load is only a first guess, so it can be relaxed; the exchange below confirms it and
  // provides the ordering.
  unsigned int old = __atomic_load_n(address, __ATOMIC_RELAXED);
  for (;;) {
    unsigned int next = old >= limit ? 0u : old + 1u;
    // The weak form may fail even when the value matches. A failure reloads old, so next must be
    // recomputed inside the loop. With limit 3, an old value of 2 becomes 3 and 3 becomes 0.
    if (__atomic_compare_exchange_n(address, &old, next, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) return old;
  }
}
// Old == 0 or old > limit stores limit, else old - 1; returns old.
inline unsigned int atomicDec(unsigned int* address, unsigned int limit) {
  unsigned int old = __atomic_load_n(address, __ATOMIC_RELAXED);
  for (;;) {
    // With limit 3, both 0 and 5 become 3, while 2 becomes 1.
    unsigned int next = (old == 0u || old > limit) ? limit : old - 1u;
    if (__atomic_compare_exchange_n(address, &old, next, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) return old;
  }
}

inline unsigned int atomicAdd(unsigned int* address, unsigned int value) {
  return __atomic_fetch_add(address, value, __ATOMIC_ACQ_REL);
}
inline int atomicAdd(int* address, int value) { return __atomic_fetch_add(address, value, __ATOMIC_ACQ_REL); }
inline unsigned long long atomicAdd(unsigned long long* address, unsigned long long value) {
  return __atomic_fetch_add(address, value, __ATOMIC_ACQ_REL);
}
// Wraps modulo 2^32, so subtracting 1 from 0 stores 4294967295, where atomicDec would store its
// limit.
inline unsigned int atomicSub(unsigned int* address, unsigned int value) {
  return __atomic_fetch_sub(address, value, __ATOMIC_ACQ_REL);
}
inline int atomicSub(int* address, int value) { return __atomic_fetch_sub(address, value, __ATOMIC_ACQ_REL); }

inline unsigned int atomicExch(unsigned int* address, unsigned int value) {
  return __atomic_exchange_n(address, value, __ATOMIC_ACQ_REL);
}
inline int atomicExch(int* address, int value) { return __atomic_exchange_n(address, value, __ATOMIC_ACQ_REL); }

// Stores value when *address == compare; returns the old value either way.
inline unsigned int atomicCAS(unsigned int* address, unsigned int compare, unsigned int value) {
  // The strong form is needed because there is no retry: a spurious failure would return compare
  // and look like a successful store. On a mismatch the builtin writes the value it found into
  // compare, and on success compare already equals the old value, so returning it is right in both
  // cases.
  __atomic_compare_exchange_n(address, &compare, value, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  return compare;
}
inline int atomicCAS(int* address, int compare, int value) {
  __atomic_compare_exchange_n(address, &compare, value, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  return compare;
}

// The returned bits are those from before the update, so a caller can tell whether its own call
// set a bit.
inline unsigned int atomicOr(unsigned int* address, unsigned int value) {
  return __atomic_fetch_or(address, value, __ATOMIC_ACQ_REL);
}
inline unsigned int atomicAnd(unsigned int* address, unsigned int value) {
  return __atomic_fetch_and(address, value, __ATOMIC_ACQ_REL);
}
inline unsigned int atomicXor(unsigned int* address, unsigned int value) {
  return __atomic_fetch_xor(address, value, __ATOMIC_ACQ_REL);
}

inline unsigned int atomicMax(unsigned int* address, unsigned int value) {
  unsigned int old = __atomic_load_n(address, __ATOMIC_RELAXED);
  // Stops without writing once the stored value is at least value; in that case only relaxed reads
  // took place and the call orders no other memory accesses. Storing 9 over 5 returns 5, and
  // offering 3 to 5 also returns 5 but leaves it in place.
  while (old < value && !__atomic_compare_exchange_n(address, &old, value, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
  }
  return old;
}
inline unsigned int atomicMin(unsigned int* address, unsigned int value) {
  unsigned int old = __atomic_load_n(address, __ATOMIC_RELAXED);
  // Mirror of atomicMax: an equal or smaller stored value ends the loop without a write, and a
  // failed exchange refreshes old before the comparison is repeated.
  while (old > value && !__atomic_compare_exchange_n(address, &old, value, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
  }
  return old;
}
