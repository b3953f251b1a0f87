// The GPU-sieve candidates of a class, in the class frame of pipeline/. Each pass sieves
// up to gpu_sieve_size candidates into the device bit array and tests the survivors with
// one launch; the host neither sieves nor copies tables, and waits for the device after
// every launch.
#include "gpusieve/pipeline_gs.h"

#include <cstdio>

#include "gpusieve/gpusieve.h"
#include "gpusieve/sieve_layout.h"
#include "kernels/kernel_table.h"
#include "kernels/tf_kernels.h"
#include "core/sieve_geometry.h"
#include "core/tuning.h"

int gs_shared_share(int gpu_sieve_primes, int process_size) {
  int h = GS_SHARE_BYTES_PER_100_BITS_MIN;
  for (const gs_share_step& step : GS_SHARE_STEPS)
    if (gpu_sieve_primes < GS_FIRST_ROW_INDEX + GS_ROW_ENTRIES * step.max_rows) {
      h = step.bytes_per_100_bits;
      break;
    }
  return static_cast<int>(static_cast<long long>(h) * process_size / 100);
}

bool gs_shared_memory_fits(const run_settings& settings, const device_context& device) {
  const int share = gs_shared_share(device.gpu_sieve_primes, settings.gpu_sieve_process_size);
  const int required = share + GS_SHARED_OVERHEAD_BYTES;
  if (settings.verbosity >= 3) printf("shared_mem_required = %d bytes\n", required);
  if (required <= device.shared_mem_per_mp) return true;
  printf("ERROR: Not enough shared memory available!\n");
  printf("       Need %d bytes\n", required);
  printf("       You can lower GPUSieveProcessSize or increase GPUSievePrimes to lower\n");
  printf("       the amount of shared memory needed\n");
  return false;
}

namespace {

// Passes of sieve-then-test until the class is done: each pass sieves up to
// gpu_sieve_size candidates into the bit array and tests its survivors with one launch,
// all queued at once.
candidate_tally test_gpu_sieve_candidates(const run_settings& settings, const device_context& device,
                                          const stage_record& stage, const class_job& job, tf_kernel_args& args) {
  const uint64_t process_size = static_cast<uint64_t>(settings.gpu_sieve_process_size);
  const uint64_t sieve_bits = static_cast<uint64_t>(settings.gpu_sieve_size);

  gpu_sieve_queue_start_class(device, stage.exponent, job.k_first);

  const int share = gs_shared_share(device.gpu_sieve_primes, settings.gpu_sieve_process_size);

  uint64_t k = job.k_first;
  uint64_t blocks_total = 0;
  cudaError_t error = cudaSuccess;
  while (k <= job.k_max) {
    const uint64_t t = (job.k_max - k + CLASS_MODULUS) / CLASS_MODULUS;
    uint64_t blocks, bits;
    if (t < sieve_bits) {
      blocks = (t + process_size - 1) / process_size;
      bits = blocks * process_size;
    } else {
      blocks = sieve_bits / process_size;
      bits = sieve_bits;
    }
    gpu_sieve_queue_fill(settings, device, bits);
    args.k_origin = k;
    if (launch_gpu_sieve_kernel(job.kernel, static_cast<int>(blocks), static_cast<size_t>(share), &args,
                                reinterpret_cast<unsigned int*>(device.d_sieve_bits),
                                static_cast<unsigned int>(process_size)) != 0) {
      error = cudaErrorInvalidValue;  // not a GPU-sieve kernel
      break;
    }
    blocks_total += blocks;
    k += static_cast<uint64_t>(CLASS_MODULUS) * sieve_bits;
    if (k <= job.k_max) gpu_sieve_queue_start_class(device, stage.exponent, k);
  }
  // The passes were only queued (the default stream keeps their order: a pass's sieve
  // waits for the test kernel before it, which reads the bits): the class ends when the
  // last one has run.
  cudaThreadSynchronize();

  candidate_tally tally;
  tally.error = error;
  tally.sieve = sieve_path::gpu;
  tally.work_units = static_cast<int>(blocks_total);
  tally.candidates_per_unit = settings.gpu_sieve_process_size;
  tally.sieve_primes = device.gpu_sieve_primes;
  return tally;
}

// The host neither waits for tables nor adjusts a sieve depth: nothing after the progress line.
constexpr candidate_source GPU_SIEVE_CANDIDATES = {test_gpu_sieve_candidates, nullptr};

}  // namespace

class_result class_pipeline_gs(const run_settings& settings, const device_context& device, stage_record& stage,
                               int kernel, int class_number, uint64_t k_start, uint64_t k_max) {
  // Not part of the class's time: the per-exponent step, which works only when the exponent changes.
  gpu_sieve_start_exponent(device, stage.exponent);
  const class_job job = {kernel, class_number, k_start, k_max};
  return run_class_frame(settings, device, stage, job, GPU_SIEVE_CANDIDATES);
}
