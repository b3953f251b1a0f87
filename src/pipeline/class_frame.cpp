// The per-class steps both sieve paths share. "Before the class" and "after the class"
// happen here only, so a check of the result buffer is added in one place.
#include "pipeline/class_frame.h"

#include "core/result_layout.h"
#include "core/timer.h"
#include "output/progress.h"
#include "pipeline/class_factors.h"
#include "pipeline/class_witnesses.h"
#include "pipeline/readback_hook.h"

namespace {

// The arguments every launch of the class shares; the source sets k_origin per launch.
tf_kernel_args class_kernel_args(const device_context& device, const stage_record& stage) {
  tf_kernel_args args;
  args.exponent = stage.exponent;
  args.bit_min = stage.bit_min;
  args.d_results = device.d_RES;
  compute_start_power(stage.exponent, stage.bit_min, &args.low_bits, &args.start_power_exp);
  return args;
}

// Before the class: the kernels count their factors and witnesses from zero. Queued on
// the default stream, ahead of every launch of the class.
void clear_class_results(const device_context& device, const stage_record& stage, tf_kernel_args* args) {
  cudaMemsetAsync(device.d_RES, 0, sizeof(unsigned int), nullptr);
  args->witnesses = begin_class_witnesses(device, stage);
}

// After the class: the result buffer into h_RES and the witness region into
// h_witnesses, then the hook a test build uses.
void read_back_class_results(const run_settings& settings, const device_context& device, const stage_record& stage,
                             const class_job& job) {
  cudaMemcpy(device.h_RES, device.d_RES, RESULT_BYTES, cudaMemcpyDeviceToHost);
  read_class_witnesses(device, stage);
  after_result_readback(device, stage, settings.mode, job.kernel, job.class_number);
}

class_stats class_stats_of(const class_job& job, const candidate_tally& tally, uint64_t elapsed_us) {
  class_stats stats;
  stats.class_number = job.class_number;
  stats.sieve = tally.sieve;
  stats.work_units = tally.work_units;
  stats.candidates_per_unit = tally.candidates_per_unit;
  stats.sieve_primes = tally.sieve_primes;
  stats.msec = elapsed_us / 1000;
  if (stats.msec == 0) stats.msec = 1;
  stats.wait_measured = tally.wait_measured;
  // The waiting share in percent: wait_us / (msec * 1000) * 100.
  stats.wait_percent = stats.wait_measured
                           ? static_cast<float>(tally.wait_us / (static_cast<double>(stats.msec) * 10.0))
                           : 0.0f;
  return stats;
}

}  // namespace

class_result run_class_frame(const run_settings& settings, const device_context& device, stage_record& stage,
                             const class_job& job, const candidate_source& source) {
  usec_timer class_timer;
  usec_timer_start(&class_timer);
  tf_kernel_args args = class_kernel_args(device, stage);
  clear_class_results(device, stage, &args);

  const candidate_tally tally = source.test_candidates(settings, device, stage, job, args);

  read_back_class_results(settings, device, stage, job);
  class_result result;
  result.stats = class_stats_of(job, tally, usec_timer_elapsed(&class_timer));
  print_progress_line(settings, view_of(stage), result.stats);
  if (source.after_progress_line != nullptr) source.after_progress_line(settings, stage, result.stats);
  result.found = report_class_factors(settings, device, stage, job.kernel);
  // Launch and stream errors are left pending by the runtime; they end the stage.
  const cudaError_t pending = cudaGetLastError();
  result.error = tally.error != cudaSuccess ? tally.error : pending;
  return result;
}
