// Start values of the run-state record.
#include "core/mystuff.h"

#include <cstring>

// Clears the whole record first and then sets the fields that start otherwise, so an assignment
// moved above the memset would be lost. Calling it on a record in use drops its stream and buffer
// pointers without releasing them.
void mystuff_init(mystuff_t* mystuff) {
  std::memset(static_cast<void*>(mystuff), 0, sizeof(*mystuff));
  mystuff->stop_requests.store(0);
  mystuff->bit_min = -1;
  mystuff->bit_max_assigned = -1;
  mystuff->bit_max_current = -1;
  std::strcpy(mystuff->worktodo_file, "worktodo.txt");
  std::strcpy(mystuff->worktodo_add_file, "worktodo.add");
  std::strcpy(mystuff->results_file, "results.txt");
  std::strcpy(mystuff->results_json_file, "results.json.txt");
  std::strcpy(mystuff->log_file, "zorfel.log");
  mystuff->log_stream = nullptr;
  mystuff->mode = MODE_NORMAL;
  mystuff->worktodo_add_state = 0;
  mystuff->worktodo_add_timer_started = false;
  mystuff->sieve_on_gpu = 0;
  // The settings' units become bits here: 64 << 20 = 67108864, and for the process size 16 << 10 =
  // 16384.
  mystuff->gpu_sieve_size = GPU_SIEVE_SIZE_DEFAULT << 20;
  mystuff->gpu_sieve_primes = GPU_SIEVE_PRIMES_DEFAULT;
  mystuff->gpu_sieve_process_size = GPU_SIEVE_PROCESS_SIZE_DEFAULT << 10;
  mystuff->d_sieve_bits = nullptr;
  mystuff->d_pinfo = nullptr;
  mystuff->d_rowinfo = nullptr;
  mystuff->verbosity = 1;
  mystuff->selftest_variant = 0;
  mystuff->proof = 1;
}
