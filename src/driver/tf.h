// One stage of one assignment: the class loop over the k range of
// 2^bit_min .. 2^bit_max_current for mystuff->exponent.
#pragma once

#include <cstdint>

#include "core/mystuff.h"

// Trial-factors the stage. only_class and k_hint matter in the self-test modes only;
// kernel is a kernel id or KERNEL_AUTO. Returns the factor count (mode 0), the
// self-test verdict 0/1/2 (modes 1, 2), TF_ERROR, TF_INTERRUPTED, or -1 for a bad mode.
int tf(mystuff_t* mystuff, int only_class, uint64_t k_hint, int kernel);
