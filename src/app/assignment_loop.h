// The loop over assignments and their stages.
#pragma once

#include "app/cmdline.h"
#include "core/mystuff.h"
#include "core/sieve_geometry.h"

// Most values of k the first stage of an assignment may span: 250000000 of each class.
constexpr unsigned long long FIRST_STAGE_K_SPAN = 250000000ull * CLASS_MODULUS;

// Upper bit level of an assignment's first stage: the widest that spans at most
// FIRST_STAGE_K_SPAN values of k, but at least one bit level; bit_max when stages is 0.
int first_stage_bit_max(unsigned int exponent, int bit_min, int bit_max, int stages);

// Runs assignments until there is no work, a stop was requested or a fatal error occurs.
// Returns the exit code; *shut_down tells whether the caller still has to shut down.
int run_assignments(mystuff_t* mystuff, const cmdline_options* options, bool* needs_shutdown);
