// The automatic kernel choice for a stage.
#pragma once

// The first kernel id of the preference list that covers the stage from 2^bit_min to
// 2^bit_max: among the GPU-sieve kernels when `gpu_sieve_on` (gpu_sieve_usable()), then
// among the CPU-sieve kernels, in the order for compute capability `cc_major`; or
// KERNEL_AUTO (0) when none does.
int choose_kernel(int cc_major, bool gpu_sieve_on, int bit_min, int bit_max);
