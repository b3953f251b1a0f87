// The run's settings: what the command line and "zorfel.ini" chose. Filled once at
// start-up (app/cmdline, read_settings()); every other module gets a const view. Only
// app changes a setting afterwards: the run mode around the simple self-test.
#pragma once

#include "core/run_modes.h"

// Start values of the GPU-sieve settings, in the units their keys are written in. The
// fields keep them when the GPU sieve is off and its keys are not read; the settings
// table takes them as the keys' defaults.
constexpr int GPU_SIEVE_PRIMES_DEFAULT = 82486;
constexpr int GPU_SIEVE_SIZE_DEFAULT = 64;          // units of 2^20 bits
constexpr int GPU_SIEVE_PROCESS_SIZE_DEFAULT = 16;  // units of 1024 bits

struct run_settings {
  // Files, named by the program (the log by the command line).
  char worktodo_file[51] = "worktodo.txt";
  char worktodo_add_file[51] = "worktodo.add";
  char results_file[51] = "results.txt";
  char results_json_file[51] = "results.json.txt";
  char log_file[51] = "zorfel.log";  // empty: no log (-nolog)

  // The command line.
  int mode = MODE_NORMAL;    // MODE_*; app switches it around the simple self-test
  int selftest_variant = 0;  // 1 for -st, 2 for -st2 (its wider windows)
  int verbosity = 1;

  // The CPU sieve and its depth adjustment.
  int sieve_primes = 0;  // SievePrimes: the depth the first class starts with
  int sieve_primes_adjust = 0;
  int sieve_primes_min = 0;
  int sieve_primes_max = 0;

  // Streams and the launch size.
  int num_streams = 0;
  int cpu_streams = 0;
  int threads_per_grid_max = 0;  // from GridSize

  // The GPU sieve, in bits (the keys are read in the units above).
  int sieve_on_gpu = 0;
  int gpu_sieve_size = GPU_SIEVE_SIZE_DEFAULT << 20;
  int gpu_sieve_primes = GPU_SIEVE_PRIMES_DEFAULT;  // as read; the set-up adjusts its own copy
  int gpu_sieve_process_size = GPU_SIEVE_PROCESS_SIZE_DEFAULT << 10;

  // Checkpoints, stages and the assignment file.
  int checkpoints = 0;
  int checkpoint_delay = 0;
  int work_file_add_delay = 0;  // as read; the run loop's add_file_watch holds the delay in effect
  int stages = 0;
  int stop_after_factor = 0;

  // Output.
  int print_mode = 0;
  int allow_sleep = 0;
  int time_stamp_in_results = 0;
  char progress_header[256] = "";
  char progress_format[256] = "";
  char v5_user_id[51] = "";
  char computer_id[51] = "";

  // The host build's device.
  int host_threads = 0;          // worker threads of the host device, 0 for all
  char host_arithmetic[8] = "";  // HostArithmetic: "auto" or "gpu"

  // Proof: 1 appends each finished stage's witnesses to the proof file, 0 writes none.
  int proof = 1;
};
