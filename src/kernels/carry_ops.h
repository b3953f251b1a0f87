// 32-bit carry-chain and funnel-shift primitives of the chain arithmetic. On the GPU
// each is one PTX instruction that passes its carry in the condition-code register;
// the plain C++ twins (host build and nvcc's host pass) pass it in the carry_flag
// record instead. Callers thread one carry_flag through each chain exactly as the
// instructions would use CC, so both builds compute the same words.
#pragma once

#include <cstdint>

#include "core/device.h"

// Carry between the steps of a chain (unused on the GPU, where CC holds it).
struct carry_flag {
  unsigned int c;
};

#if defined(__CUDA_ARCH__)
#include "kernels/carry_ops_ptx.h"
#else
#include "kernels/carry_ops_cpp.h"
#endif
