// x86 variant of cpu_arch.h: PAUSE and the time-stamp counter.
#pragma once

#include <x86intrin.h>

#include <cstdint>

inline void cpu_spin_hint() { _mm_pause(); }
inline uint64_t cpu_ticks() { return __rdtsc(); }
inline const char* cpu_ticks_unit() { return "TSC cycles"; }
// All three must hold: a processor can have the AVX-512 foundation without DQ or IFMA, and running
// an instruction it lacks ends the program with an illegal-instruction fault.
inline bool cpu_has_avx512_ifma() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512ifma");
}
inline bool cpu_has_avx512_vbmi2() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2");
}
