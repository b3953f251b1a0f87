// The one place where kernels are launched: kernel<<<...>>> under nvcc, a call into
// the host runtime otherwise. Include only from .cu files.
#pragma once

#include "core/device.h"

#if defined(__CUDACC__)
template <typename... P, typename... A>
inline void launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream, A... args) {
  kernel<<<grid, block, shared_bytes, stream>>>(args...);
}
// Names a kernel for the host runtime's check messages; nothing to do on the GPU.
template <typename... P>
inline void name_kernel(void (*)(P...), const char*) {}
#else
#include "hostcuda/launch_host.h"
template <typename... P, typename... A>
inline void launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream, A... args) {
  hostcuda::launch_kernel(kernel, grid, block, shared_bytes, stream, static_cast<P>(args)...);
}
template <typename... P>
inline void name_kernel(void (*kernel)(P...), const char* name) {
  hostcuda::register_kernel_name(kernel, name);
}
#endif
