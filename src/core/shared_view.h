// The one way kernels reach their shared arrays:
//
//   __shared__ unsigned int words[256];
//   shared_view<unsigned int> w(words);                     // a static array
//   shared_view<unsigned short> list = dynamic_shared_view<unsigned short>();
//   w[t] = x;  y = w[t + 1];  atomicAnd(w.address(i), m);
//
// On the GPU a view is the array's address and w[i] is a plain access. On the host
// device a view reports each access to the strict mode's race check (a test of one
// flag when the mode is off); atomics take the address and are not checked.
#pragma once

#include "core/device.h"

#if defined(__CUDACC__)
#include "core/shared_view_gpu.h"
#elif !defined(ZORFEL_CUDA_BUILD)
#include "hostcuda/shared_view_host.h"
#endif
