// The factors of a finished class: read from the host copy of the result buffer in the
// kernel's limb width, re-checked on the host in normal work, and reported.
#pragma once

#include "config/run_settings.h"
#include "core/device_context.h"
#include "core/tuning.h"
#include "pipeline/stage.h"

// Reports the factors of h_RES (count in word 0). In normal work (mode 0) every factor
// in a slot is first checked with the host's own arithmetic; one that fails is
// discarded with an ERROR line and counted in stage.incorrect_factors, and the
// slots are compacted so that h_RES holds only the factors that passed. Counted factors
// beyond the slots cannot be checked and keep counting. Returns the class's count.
int report_class_factors(const run_settings& settings, const device_context& device, stage_record& stage, int kernel);

// Decimal text of factor slot i (0 <= i < RESULT_SLOTS) of the result words `results`
// (h_RES), read with the limb width of kernel (24-bit limbs for kernel id 1). text holds
// at least 59 characters.
void slot_factor_text(const unsigned int* results, int kernel, int i, char* text);
