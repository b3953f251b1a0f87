// The number of CUDA threads a value of an arithmetic backend holds: 1 for the scalar
// backends (arith96_chain, arith96_wide), W for arith96_lanes<W>. Shared code branches
// on it with `if constexpr`, so the one-thread code stays exactly what it was.
#pragma once

#include <type_traits>

template <class A, class = void>
struct backend_lanes {
  static constexpr unsigned value = 1;
};
template <class A>
struct backend_lanes<A, std::void_t<decltype(A::lanes)>> {
  static constexpr unsigned value = static_cast<unsigned>(A::lanes);
};
