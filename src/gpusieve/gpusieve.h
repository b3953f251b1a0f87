// The GPU sieve: one-time set-up of the device tables and bit array, and the three
// per-exponent, per-class and per-pass steps that fill the bit array on the device.
#pragma once

#include <cstdint>

#include "config/run_settings.h"
#include "core/device_context.h"

// Module state, one instance for the process.
extern int gpu_sieve_ready;            // set by the first gpu_sieve_setup()
extern unsigned int sieve_rows;        // row count R of the prime tables
extern unsigned int inverse_exponent;  // exponent the prime pairs' inverses belong to (0: none)

// Results of gpu_sieve_setup(); each failure has printed its message, and the program
// ends on it (exit code -1 after a CUDA error, 1 otherwise).
enum class gpu_sieve_setup_result {
  ok,
  cuda_error,         // a CUDA call failed: the CUDA error pattern is on standard error
  host_memory_short,  // a host table could not be allocated: its "error in malloc" line is printed
};

// Sets device.gpu_sieve_primes (settings.gpu_sieve_primes adjusted) and
// device.gpu_sieve_min_exponent, builds and uploads pinfo and rowinfo and allocates
// d_sieve_bits (gpu_sieve_size / 8 bytes). Runs once per process; later calls return ok
// at once.
[[nodiscard]] gpu_sieve_setup_result gpu_sieve_setup(const run_settings& settings, device_context& device);

// Frees the three device buffers and clears the module state, so that a later
// gpu_sieve_setup() starts afresh (end-of-run clean-up and tests).
void gpu_sieve_free(device_context& device);

// True when e is cudaSuccess; otherwise prints the CUDA error pattern with source
// "gpusieve" and `line` on standard error and returns false.
[[nodiscard]] bool gpu_sieve_cuda_ok(cudaError_t e, int line);

// Per-exponent values of the prime pairs (CalcModularInverses), only when the exponent
// differs from inverse_exponent. Pre: gpu_sieve_setup() has run.
void gpu_sieve_start_exponent(const device_context& device, unsigned int exponent);
// Start positions of every sieving prime for bit 0 = k_origin (CalcBitToClear).
// Pre: gpu_sieve_start_exponent() for `exponent`.
void gpu_sieve_start_class(const device_context& device, unsigned int exponent, uint64_t k_origin);
// Sieves ceil(min(gpu_sieve_size, bits) / 65536) segments of 65536 bits into
// d_sieve_bits (SegSieve). Pre: gpu_sieve_start_class().
void gpu_sieve_fill(const run_settings& settings, const device_context& device, uint64_t bits);
// The same two steps only queued on the default stream, without waiting for the
// device: what the next launch or copy on that stream sees is the same. The passes of a
// class queue their steps and test kernels one after another, so the device goes from
// one to the next without a round trip through the host.
void gpu_sieve_queue_start_class(const device_context& device, unsigned int exponent, uint64_t k_origin);
void gpu_sieve_queue_fill(const run_settings& settings, const device_context& device, uint64_t bits);
