// The device intrinsics of the kernel arithmetic under names that __host__ __device__
// code may call in every compilation: the intrinsic itself on the GPU and in the host
// build (whose runtime provides it bit-exactly); in nvcc's host pass, which compiles
// the arithmetic but never runs it, a plain C++ stand-in.
#pragma once

#include <cstdint>

#include "core/device.h"

#if defined(__CUDA_ARCH__) || !defined(__CUDACC__)
#include "kernels/kernel_intrinsics_native.h"
#else
#include "kernels/kernel_intrinsics_nvcc_host.h"
#endif
