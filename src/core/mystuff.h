// The run-state record: settings, device facts, streams and buffers, the current
// assignment and stage, and the statistics of the class being processed.
// main() owns exactly one and passes its address to nearly every operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/cuda.h"
#include "core/launch_geometry.h"
#include "core/result_layout.h"
#include "core/run_modes.h"
#include "core/sieve_geometry.h"

// Capacity of factor_list: holds everything a checkpoint line can carry.
constexpr int FACTOR_LIST_SIZE = 600;

// Start values of the GPU-sieve settings, in the units their keys are written in. The
// fields keep them when the GPU sieve is off and its keys are not read; the settings
// table takes them as the keys' defaults.
constexpr int GPU_SIEVE_PRIMES_DEFAULT = 82486;
constexpr int GPU_SIEVE_SIZE_DEFAULT = 64;          // units of 2^20 bits
constexpr int GPU_SIEVE_PROCESS_SIZE_DEFAULT = 16;  // units of 1024 bits

// Pipeline capacities: CUDA streams with their device tables, and the page-locked host
// tables beyond one per stream.
constexpr int NUM_STREAMS_MAX = 10;
constexpr int CPU_STREAMS_MAX = 5;

// Where the candidates of a class are sieved.
enum class sieve_path { cpu, gpu };

struct mystuff_t {
  cudaStream_t stream[NUM_STREAMS_MAX];
  unsigned int* h_ktab[NUM_STREAMS_MAX + CPU_STREAMS_MAX];  // page-locked host tables
  unsigned int* d_ktab[NUM_STREAMS_MAX];                    // device tables, one per stream
  unsigned int* h_RES;                                      // page-locked, RESULT_WORDS words
  unsigned int* d_RES;                                      // device, RESULT_WORDS words

  unsigned int exponent;
  int bit_min;
  int bit_max_assigned;
  int bit_max_current;

  int sieve_primes;
  int sieve_primes_adjust;
  int sieve_primes_ceiling;
  int sieve_primes_min;
  int sieve_primes_max;

  char worktodo_file[51];
  char worktodo_add_file[51];
  char results_file[51];
  char results_json_file[51];
  char log_file[51];
  FILE* log_stream;

  int num_streams;
  int cpu_streams;

  int cc_major;
  int cc_minor;
  int shared_mem_per_mp;

  int checkpoints;
  int checkpoint_delay;
  int mode;
  int stages;
  int stop_after_factor;

  int threads_per_grid_max;
  int threads_per_grid;

  int work_file_add_delay;
  int worktodo_add_state;           // consecutive checks that found the add file (process_add_file())
  bool worktodo_add_timer_started;  // the first tf() starts the clock of the add file checks

  int sieve_on_gpu;
  int gpu_sieve_size;
  int gpu_sieve_primes;
  int gpu_sieve_process_size;
  unsigned int gpu_sieve_min_exponent;
  unsigned char* d_sieve_bits;
  unsigned char* d_pinfo;
  int* d_rowinfo;

  int print_mode;
  int allow_sleep;
  int time_stamp_in_results;
  int host_threads;         // worker threads of the host device, 0 for all (host build only)
  char host_arithmetic[8];  // HostArithmetic: "auto" or "gpu" (host build only)

  std::atomic<int> stop_requests;

  int verbosity;
  int selftest_variant;
  int random_selftest_offset;

  char progress_header[256];
  char progress_format[256];

  int class_number;
  int work_units;
  uint64_t class_msec;
  sieve_path class_sieve;  // the sieve of the last class, which the progress line describes
  bool wait_measured;      // CPU sieve: the last class ran long enough to measure wait_percent
  float wait_percent;      // CPU sieve: the share of the class the host waited for the GPU
  int header_countdown;
  int classes_done;
  double credit_ghzdays;
  char kernel_name[32];

  char v5_user_id[51];
  char computer_id[51];
  char assignment_id[101];
  char factor_list[FACTOR_LIST_SIZE];

  // Factors the host's own check rejected in this run (see report_class_factors()).
  int incorrect_factors;
  // Result records of the current stage that could not be written to the results files;
  // such a stage keeps its checkpoint and its assignment.
  int results_unwritten;

  // Residue witnesses (src/proof, driver/stage_witnesses.h): the Proof setting, the
  // witness region of the class read back beside h_RES, and the stage's witness bits
  // (0: no witnesses are kept, as in the self-test).
  int proof;
  unsigned int* h_witnesses;  // page-locked, WITNESS_WORDS words, or null
  unsigned int* d_witnesses;  // device, WITNESS_WORDS words, or null
  int witness_bits;
};

// Gives every field its start value (everything not listed in the start-value
// table is zero or empty until it is filled before first use).
void mystuff_init(mystuff_t* mystuff);
