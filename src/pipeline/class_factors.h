// The factors of a finished class: read from the host copy of the result buffer in the
// kernel's limb width, re-checked on the host in normal work, and reported.
#pragma once

#include "core/mystuff.h"
#include "core/tuning.h"

// Reports the factors of h_RES (count in word 0). In normal work (mode 0) every factor
// in a slot is first checked with the host's own arithmetic; one that fails is
// discarded with an ERROR line and counted in mystuff->incorrect_factors, and the
// slots are compacted so that h_RES holds only the factors that passed. Counted factors
// beyond the slots cannot be checked and keep counting. Returns the class's count.
int report_class_factors(mystuff_t* mystuff, int kernel);

// Decimal text of factor slot i (0 <= i < RESULT_SLOTS) of h_RES, read with the limb
// width of kernel (24-bit limbs for kernel id 1). text holds at least 59 characters.
void slot_factor_text(const mystuff_t* mystuff, int kernel, int i, char* text);
