// One class with the CPU sieve: host sieving overlapped with copies and kernels on
// several streams.
#pragma once

#include <cstdint>

#include "core/mystuff.h"

// Sieves and tests every candidate of the class starting at k_class up to k_max with
// CPU-sieve kernel `kernel` (ids 1..9); prints the progress line and the factors.
// Returns the factor count the GPU reported (may exceed the ten slots).
int class_pipeline(int kernel, uint64_t k_class, uint64_t k_max, mystuff_t* mystuff);

// The sieve depth for the next class from the measured waiting share (adjustment on).
int adjusted_sieve_primes(int sieve_primes, float wait_percent, int ceiling, int floor);
