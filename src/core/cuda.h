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

// What --version says about the build.
#if defined(ZORFEL_CUDA_BUILD)
#ifndef ZORFEL_CUDA_ARCHITECTURES_TEXT  // set by CMake; compilations outside it do without
#define ZORFEL_CUDA_ARCHITECTURES_TEXT "not recorded"
#endif
constexpr const char* ZORFEL_BUILD_KIND = "CUDA build";
#else
constexpr const char* ZORFEL_BUILD_KIND = "host build (the kernels run on the CPU cores)";
#endif

// Worker threads of the host device (the HostThreads setting, 0 for all hardware
// threads); before the device is first used. The CUDA build has nothing to set.
inline int set_host_worker_threads(int count) {
#if defined(ZORFEL_CUDA_BUILD)
  (void)count;
  return 0;
#else
  return host_device_set_worker_threads(count > 0 ? static_cast<unsigned>(count) : 0u);
#endif
}
