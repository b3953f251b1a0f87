// What the host code needs of the processor beyond standard C++: a hint inside busy
// waits and a cheap tick counter for benchmarks. Each instruction set has its own
// header; this is the one place that picks it. Every variant defines:
//   void cpu_spin_hint();        tells the core the thread is spinning
//   uint64_t cpu_ticks();        a monotonic counter: time-stamp-counter cycles on
//                                x86-64, the generic timer on arm64, nanoseconds else
//   const char* cpu_ticks_unit();  what one tick is, for benchmark output
//   bool cpu_has_avx512_ifma();    AVX-512 F, DQ and IFMA usable (the residue engine)
//   bool cpu_has_avx512_vbmi2();   AVX-512 F, BW and VBMI2 usable (the survivor listing)
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include "hostcuda/cpu_arch_x86.h"
#elif defined(__aarch64__)
#include "hostcuda/cpu_arch_arm64.h"
#else
#include "hostcuda/cpu_arch_portable.h"
#endif
