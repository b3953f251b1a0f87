// Lane entries of the candidate-test kernels: in the host build, the kernels that have
// one run W CUDA threads per call (kernels_cpu_sieve_lanes.cpp); the GPU has nothing to
// register.
#pragma once

#if defined(ZORFEL_CUDA_BUILD)
inline void register_kernel_lane_entries() {}
#else
// Registers every lane entry with the host runtime; cheap after the first call.
void register_kernel_lane_entries();
// The instruction-set target the lane entries run on here ("AVX2", "NEON", ...).
const char* kernel_lane_target_name();
#endif
