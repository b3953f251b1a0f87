// Read-only views of the CPU sieve's module state, for tests and diagnostics.
#pragma once

#include <cstdint>

const int* cpu_sieve_odd_prime_table();      // ODD_PRIME_TABLE_SIZE entries
const int* cpu_sieve_selected_primes();      // sieve_prime, SIEVE_DEPTH_MAX entries
const int* cpu_sieve_k_init();               // SIEVE_DEPTH_MAX entries, 0..3 unused
const uint32_t* cpu_sieve_bit_mask();        // 32 entries
const uint32_t* cpu_sieve_bit_clear_mask();  // 32 entries
const uint32_t* cpu_sieve_block_bits();      // sieve_bits, SIEVE_WORDS words
const uint32_t* cpu_sieve_pattern_bits();    // sieve_pattern, SIEVE_WORDS words
int cpu_sieve_cursor();                      // sieve_cursor
