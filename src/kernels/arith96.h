// The 96-bit arithmetic backend that kernels use: carry chains of 32-bit words on the
// GPU (arith96_chain), wide host integers in the host build (arith96_wide). Both give
// identical results; tests run the kernel arithmetic through each of them. nvcc's host
// pass, which compiles the kernels but never runs them, takes the GPU's backend too: the
// wide one needs unsigned __int128, which MSVC (the host compiler on Windows) lacks.
#pragma once

#include "kernels/arith96_chain.h"

#if defined(__CUDACC__)
using arith96 = arith96_chain;
#else
#include "kernels/arith96_wide.h"
using arith96 = arith96_wide;
#endif
