// The CPU sieve: removes, within one residue class of k modulo CLASS_MODULUS, the k
// whose q = 2 * k * exponent + 1 has a small prime factor, and hands the survivors to
// the class pipeline as tables of 32-bit offsets (units of CLASS_MODULUS).
// All state is module-private and process-wide; only the main thread calls these.
#pragma once

#include <cstdint>

#include "core/sieve_geometry.h"

// Spare primes beyond SIEVE_DEPTH_MAX in the odd-prime table, making up for the
// primes skipped for an exponent (at most 14 for exponents of at least 100000).
constexpr int SIEVE_PRIMES_EXTRA = 25;
// Odd primes computed at set-up: 3, 5, 7, ..., 2750479.
constexpr int ODD_PRIME_TABLE_SIZE = SIEVE_DEPTH_MAX + SIEVE_PRIMES_EXTRA;
// 32-bit words of a sieve block; the last one holds only bits 193152 and 193153.
constexpr int SIEVE_WORDS = (SIEVE_SIZE + 31) / 32;

// Builds the masks and the odd-prime table and allocates the two
// block buffers and the bit streams. Returns false after printing the ERROR line when an
// allocation fails (the program then ends with exit code 1). Call once at start-up.
[[nodiscard]] bool cpu_sieve_setup();

// Frees the block buffers and the bit streams. Call once at program end.
void cpu_sieve_release();

// How a class start ended.
enum class sieve_start_result {
  ok,
  // A prime's first hit failed its check (each one printed as "calculation of
  // k_init[i] failed!" with its terms): the sieve would clear the wrong k and could
  // drop a factor, so the class must not be sieved.
  first_hit_check_failed,
  // The odd-prime table ran out before depth primes were selected (printed as
  // "SIEVE_PRIMES_EXTRA is too small"); the program ends with exit code 1.
  prime_table_exhausted,
};

// Prepares the sieve for the class whose first k is k_start: selects depth primes for
// exponent, computes their first hits and checks every one (p divides
// 2 * exponent * k + 1 at its first k; after_first_hits() of first_hit_hook.h runs
// in between), then builds the pre-sieved pattern block and marks the current block
// as used up. After any result but ok the class is not set up.
// Pre: set-up done, SIEVE_SPLIT <= depth <= SIEVE_DEPTH_MAX.
[[nodiscard]] sieve_start_result cpu_sieve_start_class(unsigned int exponent, uint64_t k_start, int depth);

// Writes the next count survivors of the class into table: strictly increasing
// offsets counted from the first position this call examines. Continues exactly where
// the previous fill of the class stopped. Pre: count > 0, table holds count entries,
// the last cpu_sieve_start_class() returned ok, depth as given to it.
void cpu_sieve_fill(int count, unsigned int* table, int depth);

// x * a^-1 mod p in 0..p-1, by the extended Euclidean algorithm.
// Pre: p prime, 1 <= a < p, 0 <= x < p.
int modular_quotient(int a, int p, int x);
