// The last error of the host runtime, kept per host thread as the CUDA runtime does.
#pragma once

#include "hostcuda/runtime.h"

namespace hostcuda {

// Records error as the calling thread's last error (unless it is cudaSuccess) and returns it.
cudaError_t record_error(cudaError_t error);

}  // namespace hostcuda
