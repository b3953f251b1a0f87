// The per-class loop of the GPU-sieve kernels. Each pass sieves up to gpu_sieve_size
// candidates into the device bit array and tests the survivors with one launch; the
// host neither sieves nor copies tables, and waits for the device after every launch.
#include "gpusieve/pipeline_gs.h"

#include <cstdio>

#include "gpusieve/gpusieve.h"
#include "gpusieve/sieve_layout.h"
#include "kernels/kernel_table.h"
#include "kernels/tf_kernels.h"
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

bool gs_shared_memory_fits(const mystuff_t* mystuff) {
  const int share = gs_shared_share(mystuff->gpu_sieve_primes, mystuff->gpu_sieve_process_size);
  const int required = share + GS_SHARED_OVERHEAD_BYTES;
  if (mystuff->verbosity >= 3) printf("shared_mem_required = %d bytes\n", required);
  if (required <= mystuff->shared_mem_per_mp) return true;
  printf("ERROR: Not enough shared memory available!\n");
  printf("       Need %d bytes\n", required);
  printf("       You can lower GPUSieveProcessSize or increase GPUSievePrimes to lower\n");
  printf("       the amount of shared memory needed\n");
  return false;
}

cudaError_t class_pipeline_gs(int kernel, uint64_t k_start, uint64_t k_max, mystuff_t* mystuff, int* found) {
  const uint64_t process_size = static_cast<uint64_t>(mystuff->gpu_sieve_process_size);
  const uint64_t sieve_bits = static_cast<uint64_t>(mystuff->gpu_sieve_size);

  gpu_sieve_start_exponent(mystuff);
  usec_timer class_timer;
  usec_timer_start(&class_timer);

  tf_kernel_args args;
  args.exponent = mystuff->exponent;
  args.bit_min = mystuff->bit_min;
  args.d_results = mystuff->d_RES;
  compute_start_power(mystuff->exponent, mystuff->bit_min, &args.low_bits, &args.start_power_exp);

  cudaMemset(mystuff->d_RES, 0, sizeof(unsigned int));
  args.witnesses = begin_class_witnesses(mystuff);
  gpu_sieve_start_class(mystuff, k_start);

  const int share = gs_shared_share(mystuff->gpu_sieve_primes, mystuff->gpu_sieve_process_size);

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
    gpu_sieve_fill(mystuff, bits);
    args.k_origin = k;
    if (launch_gpu_sieve_kernel(kernel, static_cast<int>(blocks), static_cast<size_t>(share), &args,
                                reinterpret_cast<unsigned int*>(mystuff->d_sieve_bits),
                                static_cast<unsigned int>(process_size)) != 0) {
      error = cudaErrorInvalidValue;  // not a GPU-sieve kernel
      break;
    }
    cudaThreadSynchronize();
    blocks_total += blocks;
    k += static_cast<uint64_t>(CLASS_MODULUS) * sieve_bits;
    if (k <= k_max) gpu_sieve_start_class(mystuff, k);
  }

  cudaMemcpy(mystuff->h_RES, mystuff->d_RES, RESULT_BYTES, cudaMemcpyDeviceToHost);
  read_class_witnesses(mystuff);
  after_result_readback(mystuff, kernel);
  mystuff->work_units = static_cast<int>(blocks_total);
  mystuff->class_msec = usec_timer_elapsed(&class_timer) / 1000;
  if (mystuff->class_msec == 0) mystuff->class_msec = 1;
  mystuff->class_sieve = sieve_path::gpu;
  mystuff->wait_measured = false;
  print_progress_line(mystuff);

  *found = report_class_factors(mystuff, kernel);
  // Launch errors are left pending by the runtime; they end the stage.
  const cudaError_t pending = cudaGetLastError();
  return error != cudaSuccess ? error : pending;
}
