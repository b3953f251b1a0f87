// The one header through which program code reaches the CUDA runtime: NVIDIA's
// runtime under nvcc, our host runtime (a multi-core CPU device) otherwise.
#pragma once

#if defined(ZORFEL_CUDA_BUILD)
#include <cuda_runtime.h>
#include "core/cuda_compat.h"
#else
#include "hostcuda/runtime.h"
#endif

// Toolkit version the program is built for, in the runtime's encoding 1000 * major + 10 * minor.
#if defined(ZORFEL_CUDA_BUILD)
constexpr int ZORFEL_CUDA_TOOLKIT_VERSION = CUDART_VERSION;
#else
constexpr int ZORFEL_CUDA_TOOLKIT_VERSION = 12050;
#endif
