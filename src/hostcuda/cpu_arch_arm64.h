// arm64 variant of cpu_arch.h: YIELD and the virtual count of the generic timer
// (a fixed frequency, not core cycles).
#pragma once

#include <cstdint>

inline void cpu_spin_hint() { asm volatile("yield" ::: "memory"); }
inline uint64_t cpu_ticks() {
  uint64_t ticks;
  asm volatile("mrs %0, cntvct_el0" : "=r"(ticks));
  return ticks;
}
inline const char* cpu_ticks_unit() { return "timer ticks"; }
inline bool cpu_has_avx512_ifma() { return false; }
inline bool cpu_has_avx512_vbmi2() { return false; }
