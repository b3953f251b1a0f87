// The geometry shared by the sieves, the driver and the kernels: the residue classes of
// k, the CPU sieve block and its depth limits.
#pragma once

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
