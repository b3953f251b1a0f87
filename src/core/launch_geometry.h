// Threads per block of every kernel launch, shared by the host code that sizes the grids
// and the kernels that index by it.
#pragma once

// Threads per block of every kernel launch: the candidate tests (threads_per_grid is a
// multiple of it) and the GPU sieve's kernels.
constexpr int THREADS_PER_BLOCK = 256;
