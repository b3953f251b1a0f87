// Host-side construction of the GPU sieve's tables: the adjusted prime count, the
// sieving primes and the packed tables pinfo and rowinfo. Pure host code, no device.
#pragma once

#include <cstddef>

// True when R is a row count the table layout accepts (the compressed rows of every
// group fill whole runs of three or four rows).
bool gpu_sieve_rows_acceptable(int rows);

// Rounds n0 down to GS_FIRST_ROW_INDEX + GS_ROW_ENTRIES * R0, then raises R0 to the
// next acceptable row count. Returns n = GS_FIRST_ROW_INDEX + GS_ROW_ENTRIES * R and
// stores R in *rows.
int gpu_sieve_adjust_primes(int n0, unsigned int* rows);

// Bytes of pinfo that hold data (S) for R rows.
size_t gpu_sieve_pinfo_bytes(unsigned int rows);
// Bytes of the host pinfo buffer for n primes: 12 * n, never less than the head.
size_t gpu_sieve_pinfo_alloc_bytes(int n);
// Bytes of rowinfo for n primes.
size_t gpu_sieve_rowinfo_bytes(int n);

// Ceiling inverse floor((2^32 - 1) / p) + 1 (groups 1 to 3 and the head).
unsigned int gpu_sieve_ceiling_inverse(unsigned int p);
// Rounded inverse floor(2^32 / p - 0.5) in double precision (groups 4 and 5).
unsigned int gpu_sieve_rounded_inverse(unsigned int p);

// Fills pinfo (zeroed, gpu_sieve_pinfo_alloc_bytes(n) bytes) and rowinfo
// (gpu_sieve_rowinfo_bytes(n) bytes) from the first n primes,
// n = GS_FIRST_ROW_INDEX + GS_ROW_ENTRIES * rows.
// Prints "Bad compress" for a compressed entry whose fields overflow. Returns S.
size_t gpu_sieve_fill_tables(const unsigned int* prime_list, int n, unsigned int rows, unsigned int* pinfo,
                             unsigned int* rowinfo);
