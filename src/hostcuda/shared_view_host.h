// The shared-array accessor on the host device: an element is a proxy whose reads
// and writes tell the race check of the strict mode (shared_shadow.h) which thread
// touched which bytes; with the mode off each access tests one thread-local flag.
#pragma once

#include <cstddef>

#include "hostcuda/shared_shadow.h"

template <typename T>
struct shared_element {
  T* p;
  inline operator T() const {
    if (hostcuda::shadow_on) hostcuda::shadow_read(p, sizeof(T));
    return *p;
  }
  inline shared_element& operator=(T v) {
    if (hostcuda::shadow_on) hostcuda::shadow_write(p, sizeof(T));
    *p = v;
    return *this;
  }
  inline shared_element& operator=(const shared_element& other) { return *this = static_cast<T>(other); }
};

template <typename T>
struct shared_view {
  T* base;
  template <size_t N>
  inline shared_view(T (&array)[N]) : base(array) {
    if (hostcuda::shadow_on) hostcuda::shadow_note_array(array, sizeof array);
  }
  // the dynamic share: see dynamic_shared_view
  struct dynamic_tag {};
  inline shared_view(T* p, dynamic_tag) : base(p) {}
  inline shared_element<T> operator[](unsigned int i) const { return {base + i}; }
  inline T* address(unsigned int i) const { return base + i; }
};

// A view of the launch's dynamic share as an array of T.
template <typename T>
inline shared_view<T> dynamic_shared_view() {
  return shared_view<T>(dynamic_shared<T>(), typename shared_view<T>::dynamic_tag{});
}
