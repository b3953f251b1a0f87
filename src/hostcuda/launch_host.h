// Kernel launches in the host build: a launch stores the kernel and a copy of its
// arguments and queues it on a stream; the worker pool later calls the kernel once
// per thread of every block.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "hostcuda/runtime.h"

namespace hostcuda {

// A kernel with its arguments, type-erased: invoke(holder) runs one kernel thread,
// destroy(holder) frees the holder.
struct kernel_call {
  void (*invoke)(const void* holder);
  void (*destroy)(const void* holder);
  const void* holder;
};

// Checks the launch configuration and queues the launch on the stream. A bad
// configuration or stream is not run (the call is destroyed) and leaves an error
// for cudaGetLastError.
void enqueue_launch(cudaStream_t stream, dim3 grid, dim3 block, size_t shared_bytes, kernel_call call);

template <typename... P>
struct kernel_with_arguments {
  void (*kernel)(P...);
  std::tuple<std::decay_t<P>...> arguments;

  static void invoke(const void* holder) {
    const auto* self = static_cast<const kernel_with_arguments*>(holder);
    std::apply(self->kernel, self->arguments);
  }
  static void destroy(const void* holder) { delete static_cast<const kernel_with_arguments*>(holder); }
};

template <typename T>
struct not_deduced {
  using type = T;
};

// Queues kernel(args...) for every thread of grid x block on the stream.
template <typename... P>
inline void launch_kernel(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream,
                          typename not_deduced<P>::type... args) {
  auto* holder = new kernel_with_arguments<P...>{kernel, {std::move(args)...}};
  enqueue_launch(stream, grid, block, shared_bytes,
                 kernel_call{&kernel_with_arguments<P...>::invoke, &kernel_with_arguments<P...>::destroy, holder});
}

}  // namespace hostcuda
