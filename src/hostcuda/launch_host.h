// Kernel launches in the host build: a launch stores the kernel and a copy of its
// arguments and queues it on a stream; the worker pool later calls the kernel once
// per thread of every block, or, for a barrier-free kernel with a registered lane
// entry, the lane entry once per group of `lanes` threads along x.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "hostcuda/runtime.h"

namespace hostcuda {

// A kernel with its arguments, type-erased: invoke(holder) runs one kernel thread,
// destroy(holder) frees the holder. With lanes > 0, invoke_lanes(holder, count) runs
// the count <= lanes threads from threadIdx.x on at once.
struct kernel_call {
  void (*kernel)();  // the kernel itself, erased: names it in the check modes' messages
  void (*invoke)(const void* holder);
  void (*destroy)(const void* holder);
  const void* holder;
  void (*invoke_lanes)(const void* holder, unsigned count) = nullptr;
  unsigned lanes = 0;
};

// A lane entry of a kernel: runs threads threadIdx.x .. threadIdx.x + count - 1 of the
// block (count <= lanes) with the kernel's arguments; it must not reach a barrier.
struct lane_entry {
  void (*entry)();  // void (*)(unsigned count, P...) of the kernel's P...
  unsigned lanes;
};
using erased_kernel = void (*)();

// Registers entry for kernel (a later registration of the same kernel replaces it).
void register_lane_entry_erased(erased_kernel kernel, lane_entry entry);
// The kernel's lane entry, or {nullptr, 0} when it has none or lanes are switched off.
lane_entry find_lane_entry(erased_kernel kernel);
// Lanes are on unless the environment sets ZORFEL_HOST_LANES=0; tests switch them
// here. Launches queued afterwards follow the setting.
bool lanes_enabled();
void set_lanes_enabled(bool on);

// Names kernel for the messages of the check modes (check_modes.h); the first name
// given stays. kernel_name() gives it, or "kernel at <address>" for an unnamed kernel.
void register_kernel_name_erased(erased_kernel kernel, const char* name);
const char* kernel_name(erased_kernel kernel);

template <typename... P>
inline void register_kernel_name(void (*kernel)(P...), const char* name) {
  register_kernel_name_erased(reinterpret_cast<erased_kernel>(kernel), name);
}

template <typename... P>
inline void register_lane_entry(void (*kernel)(P...), void (*entry)(unsigned count, P...), unsigned lanes) {
  register_lane_entry_erased(reinterpret_cast<erased_kernel>(kernel),
                             lane_entry{reinterpret_cast<void (*)()>(entry), lanes});
}

// Checks the launch configuration and queues the launch on the stream. A bad
// configuration or stream is not run (the call is destroyed) and leaves an error
// for cudaGetLastError.
void enqueue_launch(cudaStream_t stream, dim3 grid, dim3 block, size_t shared_bytes, kernel_call call);

template <typename... P>
struct kernel_with_arguments {
  void (*kernel)(P...);
  std::tuple<std::decay_t<P>...> arguments;
  void (*lanes)(unsigned count, P...);

  static void invoke(const void* holder) {
    const auto* self = static_cast<const kernel_with_arguments*>(holder);
    std::apply(self->kernel, self->arguments);
  }
  static void invoke_lanes(const void* holder, unsigned count) {
    const auto* self = static_cast<const kernel_with_arguments*>(holder);
    std::apply([self, count](const auto&... a) { self->lanes(count, a...); }, self->arguments);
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
  using holder_type = kernel_with_arguments<P...>;
  const lane_entry lanes = find_lane_entry(reinterpret_cast<erased_kernel>(kernel));
  auto* holder = new holder_type{kernel, {std::move(args)...}, reinterpret_cast<void (*)(unsigned, P...)>(lanes.entry)};
  kernel_call call{reinterpret_cast<erased_kernel>(kernel), &holder_type::invoke, &holder_type::destroy, holder};
  if (lanes.entry != nullptr) call.invoke_lanes = &holder_type::invoke_lanes, call.lanes = lanes.lanes;
  enqueue_launch(stream, grid, block, shared_bytes, call);
}

}  // namespace hostcuda
