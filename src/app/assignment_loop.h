// The loop over assignments and their stages.
#pragma once

#include "app/cmdline.h"
#include <atomic>

#include "config/run_settings.h"
#include "core/device_context.h"
#include "core/sieve_geometry.h"
#include "pipeline/stage.h"
#include "work/add_file.h"

// Most values of k the first stage of an assignment may span: 250000000 of each class.
constexpr unsigned long long FIRST_STAGE_K_SPAN = 250000000ull * CLASS_MODULUS;

// Upper bit level of an assignment's first stage: the widest that spans at most
// FIRST_STAGE_K_SPAN values of k, but at least one bit level; bit_max when stages is 0.
int first_stage_bit_max(unsigned int exponent, int bit_min, int bit_max, int stages);

// Runs assignments until there is no work, a stop was requested (counted in
// `stop_requests`) or a fatal error occurs, checking the add file as `add_file` says.
// Returns the exit code; *shut_down tells whether the caller still has to shut down.
int run_assignments(const run_settings& settings, const device_context& device, stage_record* stage,
                    add_file_watch* add_file, std::atomic<int>* stop_requests, const cmdline_options* options,
                    bool* needs_shutdown);
