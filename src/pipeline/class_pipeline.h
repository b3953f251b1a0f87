// One class with the CPU sieve: host sieving overlapped with copies and kernels on
// several streams.
#pragma once

#include <cstdint>

#include "core/cuda.h"
#include "core/mystuff.h"

// Sieves and tests every candidate of the class starting at k_class up to k_max with
// CPU-sieve kernel `kernel`; prints the progress line and the factors and stores in
// *found the factor count the GPU reported (may exceed the ten slots). Returns
// cudaSuccess, or the error that ended the class (a launch or stream error, or
// cudaErrorInvalidValue for a kernel that is no CPU-sieve kernel).
cudaError_t class_pipeline(int kernel, uint64_t k_class, uint64_t k_max, mystuff_t* mystuff, int* found);

// The sieve depth for the next class from the measured waiting share (adjustment on).
int adjusted_sieve_primes(int sieve_primes, float wait_percent, int ceiling, int floor);
