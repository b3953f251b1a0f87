// One class with the GPU sieve: passes of sieve-then-test on the default stream, as a
// candidate source of the class frame (pipeline/class_frame.h).
#pragma once

#include <cstdint>

#include "core/cuda.h"
#include "config/run_settings.h"
#include "core/device_context.h"
#include "pipeline/class_frame.h"
#include "pipeline/stage.h"

// Dynamic shared memory of a _gs launch, in bytes, for n sieving primes (after the
// adjustment) and process_size bits per block.
int gs_shared_share(int gpu_sieve_primes, int process_size);

// Whether the device's shared memory holds what the class's launches need (the share
// and GS_SHARED_OVERHEAD_BYTES); prints that need at verbosity >= 3. Prints the ERROR
// lines and returns false when it does not fit (the program then ends with exit code 1).
[[nodiscard]] bool gs_shared_memory_fits(const run_settings& settings, const device_context& device);

// Tests every candidate of class `class_number` from k_start to k_max with GPU-sieve
// kernel `kernel`; prints the progress line and the factors. The error is cudaSuccess,
// or the one that ended the class (a launch error, or cudaErrorInvalidValue for a kernel
// that is no GPU-sieve kernel). Pre: gs_shared_memory_fits(settings, device).
class_result class_pipeline_gs(const run_settings& settings, const device_context& device, stage_record& stage,
                               int kernel, int class_number, uint64_t k_start, uint64_t k_max);
