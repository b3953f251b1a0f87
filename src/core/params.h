// Build parameters, run modes, the automatic kernel id and result codes shared by every
// module.
// Tuning constants of the pipelines and the driver are in tuning.h.
#pragma once

#include <cstdint>

#define ZORFEL_VERSION "0.23-beta"

// Threads per block of every candidate-test kernel launch; threads_per_grid is a multiple of it.
constexpr int THREADS_PER_BLOCK = 256;
// Upper bound of the CPU sieve block in kiB.
constexpr int SIEVE_SIZE_LIMIT = 32;
// CPU sieve block in bits: 2 * 13 * 17 * 19 * 23, so the pattern of these four primes
// repeats exactly once per block; the largest such multiple below SIEVE_SIZE_LIMIT kiB.
constexpr int SIEVE_SIZE = 193154;
// Index in the sieve's prime list where the medium-prime method gives way to the large-prime one.
constexpr int SIEVE_SPLIT = 250;
// k is split into 4 * 3 * 5 * 7 * 11 residue classes ("MORE_CLASSES").
constexpr int CLASS_MODULUS = 4620;
// Classes of CLASS_MODULUS that pass the class filter for every accepted exponent.
constexpr int CLASSES_PER_STAGE = 960;
// Deepest CPU sieve (capacity of the sieve's prime and offset tables).
constexpr int SIEVE_DEPTH_MAX = 200000;
// Smallest CPU sieve depth the settings allow.
constexpr int SIEVE_PRIMES_LOWER_LIMIT = 2000;

static_assert(SIEVE_SIZE > 0, "the sieve block must not be empty");
static_assert(SIEVE_SPLIT <= SIEVE_PRIMES_LOWER_LIMIT, "the medium primes must fit the smallest depth");
static_assert(SIEVE_SIZE <= SIEVE_SIZE_LIMIT * 1024 * 8, "the sieve block must fit its limit");

// Pipeline capacities.
constexpr int NUM_STREAMS_MAX = 10;
constexpr int CPU_STREAMS_MAX = 5;

// Result buffer: word 0 the factor count, then RESULT_SLOTS factors of three words.
constexpr int RESULT_WORDS = 32;
constexpr int RESULT_BYTES = RESULT_WORDS * 4;
constexpr int RESULT_SLOTS = 10;
// The atomic factor counter wraps to 0 once it has reached this value.
constexpr unsigned int RESULT_COUNT_LIMIT = 10000;

// Run modes (mystuff.mode).
constexpr int MODE_NORMAL = 0;
constexpr int MODE_SELFTEST_SHORT = 1;
constexpr int MODE_SELFTEST_FULL = 2;

// Kernel id 0: no kernel named, the program chooses one. The ids of the kernels are in
// the kernel list (kernels/kernel_list.h).
constexpr int KERNEL_AUTO = 0;
