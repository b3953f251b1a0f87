// The statistics of one finished class, which the class pipelines return and the
// progress line shows.
#pragma once

#include <cstdint>

// Where the candidates of a class are sieved.
enum class sieve_path { cpu, gpu };

struct class_stats {
  int class_number = 0;
  sieve_path sieve = sieve_path::cpu;
  int work_units = 0;           // candidate tables (CPU sieve) or blocks (GPU sieve)
  int candidates_per_unit = 0;  // threads per grid (CPU sieve) or GPUSieveProcessSize (GPU sieve)
  int sieve_primes = 0;         // the CPU sieve's depth, or the GPU sieve's adjusted GPUSievePrimes
  uint64_t msec = 0;            // the class's time, at least 1
  bool wait_measured = false;   // CPU sieve: the class ran long enough to measure wait_percent
  float wait_percent = 0.0f;    // CPU sieve: the share of the class the host waited for the GPU
};
