// The device context: what the program learnt about its device, the streams, and the
// buffers it allocated there and in page-locked host memory. Filled by app's start-up
// and the GPU sieve's set-up; the pipelines use the buffers.
#pragma once

#include "core/cuda.h"
#include "core/result_layout.h"

// Pipeline capacities: CUDA streams with their device tables, and the page-locked host
// tables beyond one per stream.
constexpr int NUM_STREAMS_MAX = 10;
constexpr int CPU_STREAMS_MAX = 5;

struct device_context {
  // Device facts.
  int cc_major = 0;
  int cc_minor = 0;
  int shared_mem_per_mp = 0;
  int threads_per_grid = 0;  // candidates per CPU-sieve launch, from the device and GridSize

  // Streams and the CPU sieve's candidate tables.
  cudaStream_t stream[NUM_STREAMS_MAX] = {};
  unsigned int* h_ktab[NUM_STREAMS_MAX + CPU_STREAMS_MAX] = {};  // page-locked host tables
  unsigned int* d_ktab[NUM_STREAMS_MAX] = {};                    // device tables, one per stream

  // The result buffer, RESULT_WORDS words on each side.
  unsigned int* h_RES = nullptr;  // page-locked
  unsigned int* d_RES = nullptr;

  // The witness region of a class (src/proof), WITNESS_WORDS words on each side, or null.
  unsigned int* h_witnesses = nullptr;  // page-locked
  unsigned int* d_witnesses = nullptr;

  // The GPU sieve (gpu_sieve_setup()): its tables, its bit array, and the limits it fixed.
  unsigned char* d_sieve_bits = nullptr;
  unsigned char* d_pinfo = nullptr;
  int* d_rowinfo = nullptr;
  int gpu_sieve_primes = 0;                 // GPUSievePrimes as the set-up adjusted it
  unsigned int gpu_sieve_min_exponent = 0;  // the smallest exponent the GPU sieve can take
};
