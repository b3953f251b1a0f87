// One class with the CPU sieve: host sieving overlapped with copies and kernels on
// several streams, as a candidate source of the class frame (class_frame.h).
#pragma once

#include <cstdint>

#include "core/cuda.h"
#include "config/run_settings.h"
#include "core/device_context.h"
#include "pipeline/class_frame.h"
#include "pipeline/stage.h"

// Sieves and tests every candidate of class `class_number`, starting at k_class up to
// k_max, with CPU-sieve kernel `kernel`; prints the progress line and the factors, and
// adjusts stage.sieve_primes for the next class. The error is cudaSuccess, or the one that
// ended the class (a launch or stream error, or cudaErrorInvalidValue for a kernel that
// is no CPU-sieve kernel).
class_result class_pipeline(const run_settings& settings, const device_context& device, stage_record& stage, int kernel,
                            int class_number, uint64_t k_class, uint64_t k_max);

// The sieve depth for the next class from the measured waiting share (adjustment on).
int adjusted_sieve_primes(int sieve_primes, float wait_percent, int ceiling, int floor);
