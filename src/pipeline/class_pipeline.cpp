// The CPU-sieve candidates of a class, in the class frame. Host tables are at any time
// free, waiting (sieved, on a stack) or owned by a stream until that stream is next found
// idle; so the host never refills a table an asynchronous copy may still read. The most
// recently sieved table is launched first (last in, first out).
#include "pipeline/class_pipeline.h"

#include <algorithm>
#include <cstdio>

#include "core/launch_geometry.h"
#include "core/run_modes.h"
#include "core/sieve_geometry.h"
#include "core/sleep.h"
#include "core/timer.h"
#include "core/tuning.h"
#include "kernels/tf_kernels.h"
#include "output/console.h"
#include "sieve/cpu_sieve.h"

namespace {

// The host tables of a class: owner[i] is the table stream i may still read,
// slot[0..filled-1] the sieved tables waiting for a stream (slot_k their first k), the
// slots above them free.
struct table_stack {
  int owner[NUM_STREAMS_MAX] = {};
  int slot[CPU_STREAMS_MAX] = {};
  uint64_t slot_k[CPU_STREAMS_MAX] = {};
  int filled = 0;
};

table_stack initial_tables(int num_streams, int cpu_streams) {
  table_stack tables;
  for (int i = 0; i < num_streams; i++) tables.owner[i] = i;
  for (int j = 0; j < cpu_streams; j++) tables.slot[j] = num_streams + j;
  return tables;
}

// How a round over the streams ended.
enum class stream_round { done, stream_failed, not_cpu_sieve_kernel };

// Hands the waiting tables, newest first, to the streams found idle: a copy to the
// stream's device table and a launch on it.
stream_round launch_on_idle_streams(const device_context& device, int num_streams, int kernel, int blocks,
                                    tf_kernel_args& args, table_stack& tables) {
  const int tpg = device.threads_per_grid;
  for (int i = 0; i < num_streams && tables.filled > 0; i++) {
    cudaError_t state = cudaStreamQuery(device.stream[i]);
    if (state == cudaErrorNotReady) continue;
    if (state != cudaSuccess) return stream_round::stream_failed;
    tables.filled--;
    const int t = tables.slot[tables.filled];
    tables.slot[tables.filled] = tables.owner[i];
    tables.owner[i] = t;
    cudaMemcpyAsync(device.d_ktab[i], device.h_ktab[t], static_cast<size_t>(tpg) * sizeof(unsigned int),
                    cudaMemcpyHostToDevice, device.stream[i]);
    args.k_origin = tables.slot_k[tables.filled];
    if (launch_cpu_sieve_kernel(kernel, device.stream[i], blocks, &args, device.d_ktab[i]) != 0)
      return stream_round::not_cpu_sieve_kernel;
  }
  return stream_round::done;
}

// Sieves tables ahead on the host and tests them on the streams until the class is done,
// sleeping with a back-off (AllowSleep=1) while every table waits for a stream. The
// time the host waited counts once more tables than streams were sieved.
candidate_tally test_cpu_sieve_candidates(const run_settings& settings, const device_context& device,
                                          const stage_record& stage, const class_job& job, tf_kernel_args& args) {
  usec_timer sieve_step_timer;
  uint64_t wait_us = 0;
  int sieved = 0;
  int delay = POLL_SLEEP_FIRST_US;
  const int tpg = device.threads_per_grid;
  const int blocks = (tpg + THREADS_PER_BLOCK - 1) / THREADS_PER_BLOCK;
  const int num_streams = settings.num_streams;
  const int cpu_streams = settings.cpu_streams;
  table_stack tables = initial_tables(num_streams, cpu_streams);

  usec_timer_start(&sieve_step_timer);
  uint64_t k = job.k_first;
  cudaError_t error = cudaSuccess;

  for (;;) {
    if (k <= job.k_max && tables.filled < cpu_streams) {
      delay = POLL_SLEEP_FIRST_US;
      if (sieved > num_streams) wait_us += usec_timer_elapsed(&sieve_step_timer);
      const int t = tables.slot[tables.filled];
      cpu_sieve_fill(tpg, device.h_ktab[t], stage.sieve_primes);
      tables.slot_k[tables.filled] = k;
      tables.filled++;
      sieved++;
      k += (static_cast<uint64_t>(device.h_ktab[t][tpg - 1]) + 1) * CLASS_MODULUS;
      usec_timer_start(&sieve_step_timer);
    } else {
      if (k > job.k_max && tables.filled == 0) break;
      if (settings.allow_sleep == 1) {
        my_usleep(static_cast<unsigned long>(delay));
        delay = std::min(delay * POLL_SLEEP_GROWTH_NUM / POLL_SLEEP_GROWTH_DEN, POLL_SLEEP_MAX_US);
      }
    }
    const stream_round round = launch_on_idle_streams(device, num_streams, job.kernel, blocks, args, tables);
    if (round == stream_round::not_cpu_sieve_kernel) {
      error = cudaErrorInvalidValue;
      break;
    }
    // A stream that reports an error would never turn idle: end the class; tf()
    // reports the pending error after it.
    if (round == stream_round::stream_failed) {
      printf("ERROR: cudaStreamQuery() failed, abandoning the rest of class %d\n", job.class_number);
      break;
    }
  }

  if (cudaThreadSynchronize() != cudaSuccess) printf("per class final cudaThreadSynchronize failed!\n");

  candidate_tally tally;
  tally.error = error;
  tally.sieve = sieve_path::cpu;
  tally.work_units = sieved;
  tally.candidates_per_unit = tpg;
  tally.sieve_primes = stage.sieve_primes;
  tally.wait_measured = sieved > 2 * num_streams;
  tally.wait_us = wait_us;
  return tally;
}

// The share of the class the host waited sets the sieve depth of the next class.
void adjust_sieve_depth(const run_settings& settings, stage_record& stage, const class_stats& stats) {
  if (stats.wait_measured && settings.sieve_primes_adjust == 1 && settings.mode != MODE_SELFTEST_SHORT)
    stage.sieve_primes = adjusted_sieve_primes(stage.sieve_primes, stats.wait_percent, stage.sieve_primes_ceiling,
                                               settings.sieve_primes_min);
}

constexpr candidate_source CPU_SIEVE_CANDIDATES = {test_cpu_sieve_candidates, adjust_sieve_depth};

}  // namespace

int adjusted_sieve_primes(int sieve_primes, float wait_percent, int ceiling, int floor) {
  if (wait_percent > SIEVE_WAIT_HIGH_PERCENT && sieve_primes < ceiling)
    sieve_primes = std::min(sieve_primes * SIEVE_DEEPER_NUM / SIEVE_DEEPER_DEN, ceiling);
  if (wait_percent < SIEVE_WAIT_LOW_PERCENT && sieve_primes > floor)
    sieve_primes = std::max(sieve_primes * SIEVE_SHALLOWER_NUM / SIEVE_SHALLOWER_DEN, floor);
  return sieve_primes;
}

class_result class_pipeline(const run_settings& settings, const device_context& device, stage_record& stage, int kernel,
                            int class_number, uint64_t k_class, uint64_t k_max) {
  const class_job job = {kernel, class_number, k_class, k_max};
  return run_class_frame(settings, device, stage, job, CPU_SIEVE_CANDIDATES);
}
