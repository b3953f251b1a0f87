// The shared-array accessor on the GPU: the array's address, plain accesses.
#pragma once

#include <cstddef>

template <typename T>
struct shared_view {
  T* base;
  template <size_t N>
  __device__ __forceinline__ shared_view(T (&array)[N]) : base(array) {}
  // the dynamic share: see dynamic_shared_view
  struct dynamic_tag {};
  __device__ __forceinline__ shared_view(T* p, dynamic_tag) : base(p) {}
  __device__ __forceinline__ T& operator[](unsigned int i) const { return base[i]; }
  __device__ __forceinline__ T* address(unsigned int i) const { return base + i; }
};

// A view of the launch's dynamic share as an array of T.
template <typename T>
__device__ __forceinline__ shared_view<T> dynamic_shared_view() {
  return shared_view<T>(dynamic_shared<T>(), typename shared_view<T>::dynamic_tag{});
}
