// The per-class loop of the GPU-sieve kernels. Each pass sieves up to gpu_sieve_size
// candidates into the device bit array and tests the survivors with one launch; the
// host neither sieves nor copies tables, and waits for the device after every launch.
#include "gpusieve/pipeline_gs.h"

#include <cstdio>

#include "gpusieve/gpusieve.h"
#include "gpusieve/sieve_layout.h"
#include "kernels/kernel_table.h"
#include "kernels/tf_kernels.h"
#include "core/sieve_geometry.h"
#include "core/timer.h"
#include "core/tuning.h"
#include "output/console.h"
#include "output/progress.h"
#include "pipeline/class_factors.h"
#include "pipeline/class_witnesses.h"
#include "pipeline/readback_hook.h"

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

class_result class_pipeline_gs(const run_settings& settings, const device_context& device, stage_record& stage,
                               int kernel, int class_number, uint64_t k_start, uint64_t k_max) {
  const uint64_t process_size = static_cast<uint64_t>(settings.gpu_sieve_process_size);
  const uint64_t sieve_bits = static_cast<uint64_t>(settings.gpu_sieve_size);

  gpu_sieve_start_exponent(device, stage.exponent);
  usec_timer class_timer;
  usec_timer_start(&class_timer);

  tf_kernel_args args;
  args.exponent = stage.exponent;
  args.bit_min = stage.bit_min;
  args.d_results = device.d_RES;
  compute_start_power(stage.exponent, stage.bit_min, &args.low_bits, &args.start_power_exp);

  cudaMemset(device.d_RES, 0, sizeof(unsigned int));
  args.witnesses = begin_class_witnesses(device, stage);
  gpu_sieve_start_class(device, stage.exponent, k_start);

  const int share = gs_shared_share(device.gpu_sieve_primes, settings.gpu_sieve_process_size);

  uint64_t k = k_start;
  uint64_t blocks_total = 0;
  cudaError_t error = cudaSuccess;
  while (k <= k_max) {
    const uint64_t t = (k_max - k + CLASS_MODULUS) / CLASS_MODULUS;
    uint64_t blocks, bits;
    if (t < sieve_bits) {
      blocks = (t + process_size - 1) / process_size;
      bits = blocks * process_size;
    } else {
      blocks = sieve_bits / process_size;
      bits = sieve_bits;
    }
    gpu_sieve_fill(settings, device, bits);
    args.k_origin = k;
    if (launch_gpu_sieve_kernel(kernel, static_cast<int>(blocks), static_cast<size_t>(share), &args,
                                reinterpret_cast<unsigned int*>(device.d_sieve_bits),
                                static_cast<unsigned int>(process_size)) != 0) {
      error = cudaErrorInvalidValue;  // not a GPU-sieve kernel
      break;
    }
    cudaThreadSynchronize();
    blocks_total += blocks;
    k += static_cast<uint64_t>(CLASS_MODULUS) * sieve_bits;
    if (k <= k_max) gpu_sieve_start_class(device, stage.exponent, k);
  }

  cudaMemcpy(device.h_RES, device.d_RES, RESULT_BYTES, cudaMemcpyDeviceToHost);
  read_class_witnesses(device, stage);
  after_result_readback(device, stage, settings.mode, kernel, class_number);
  class_result result;
  class_stats& stats = result.stats;
  stats.class_number = class_number;
  stats.sieve = sieve_path::gpu;
  stats.work_units = static_cast<int>(blocks_total);
  stats.candidates_per_unit = settings.gpu_sieve_process_size;
  stats.sieve_primes = device.gpu_sieve_primes;
  stats.msec = usec_timer_elapsed(&class_timer) / 1000;
  if (stats.msec == 0) stats.msec = 1;
  stats.wait_measured = false;
  print_progress_line(settings, view_of(stage), stats);

  result.found = report_class_factors(settings, device, stage, kernel);
  // Launch errors are left pending by the runtime; they end the stage.
  const cudaError_t pending = cudaGetLastError();
  result.error = error != cudaSuccess ? error : pending;
  return result;
}
