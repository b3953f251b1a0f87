// Fallback of cpu_arch.h for other processors: no spin hint, the steady clock.
#pragma once

#include <chrono>
#include <cstdint>

inline void cpu_spin_hint() {}
inline uint64_t cpu_ticks() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
inline const char* cpu_ticks_unit() { return "ns"; }
inline bool cpu_has_avx512_ifma() { return false; }
inline bool cpu_has_avx512_vbmi2() { return false; }
