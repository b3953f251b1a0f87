// Kernel launches in the host build. (Provisional version: the full runtime replaces it.)
#pragma once

#include <functional>

#include "hostcuda/runtime.h"

namespace hostcuda {

// Queues a launch on the stream: body runs once per thread of every block.
void enqueue_launch(cudaStream_t stream, dim3 grid, dim3 block, size_t shared_bytes, std::function<void()> body);

template <typename... P>
inline void launch_kernel(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream, P... args) {
  enqueue_launch(stream, grid, block, shared_bytes, [=]() { kernel(args...); });
}

}  // namespace hostcuda
