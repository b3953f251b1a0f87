// The 96-bit arithmetic backend that kernels use: carry chains of 32-bit words on the
// GPU (arith96_chain), wide host integers in the host build (arith96_wide). Both give
// identical results; tests run the kernel arithmetic through each of them.
#pragma once

#include "kernels/arith96_chain.h"
#include "kernels/arith96_wide.h"

#if defined(__CUDA_ARCH__)
using arith96 = arith96_chain;
#else
using arith96 = arith96_wide;
#endif
