// Supply of the CPU sieve against the demand of the kernels, for -tf 66362159 64 65 on
// the host device, in CPU time so that a busy machine shifts both sides alike: the
// candidates one thread sieves per CPU second (SievePrimes 25000) over the candidates
// the chosen CPU-sieve kernel tests per CPU second of one worker times the number of
// workers, measured on the same sieved tables in one run. The kernel runs on the host
// arithmetic a real run picks here (HostArithmetic=auto: the residue engine where the CPU
// has it).
// Usage: sieve_supply [seconds per side, default 5]
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "core/cuda.h"
#include "core/launch_geometry.h"
#include "core/result_layout.h"
#include "core/sieve_geometry.h"
#include "driver/kernel_select.h"
#include "driver/krange.h"
#include "kernels/host_arithmetic.h"
#include "kernels/kernel_table.h"
#include "kernels/result_buffer.h"
#include "kernels/tf_kernels.h"
#include "sieve/cpu_sieve.h"

namespace {

double seconds(const timespec& t) { return t.tv_sec + t.tv_nsec * 1e-9; }

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return seconds(t);
}

double process_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  const double budget = argc > 1 ? atof(argv[1]) : 5.0;
  const unsigned int exponent = 66362159u;
  const int bit_min = 64, bit_max = 65, depth = 25000;

  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  const int workers = prop.multiProcessorCount;
  const int kernel = choose_kernel(prop.major, false, bit_min, bit_max);  // a CPU-sieve kernel
  set_host_arithmetic(host_arithmetic_of_auto());
  const int tpg = threads_per_grid_for(workers, 131072 << 3);
  const int blocks = (tpg + THREADS_PER_BLOCK - 1) / THREADS_PER_BLOCK;
  const uint64_t k_min = k_for_bit_level(exponent, bit_min) / CLASS_MODULUS * CLASS_MODULUS;
  int first_class = 0;
  while (!class_passes_filter(exponent, k_min, first_class)) first_class++;

  // Sieve side: whole tables on this thread.
  if (!cpu_sieve_setup()) return 1;
  if (cpu_sieve_start_class(exponent, k_min + first_class, depth) != sieve_start_result::ok) return 1;
  // A ring of tables, allocated and touched before the clock starts; the kernels get
  // the last ones sieved.
  constexpr size_t ring = 8;
  std::vector<std::vector<unsigned int>> tables(ring, std::vector<unsigned int>(tpg));
  std::vector<uint64_t> origins(ring);
  uint64_t k = k_min + first_class;
  size_t filled = 0;
  const double sieve_start = thread_cpu_seconds();
  double sieve_cpu = 0;
  while (sieve_cpu < budget / 2 || filled < ring) {
    std::vector<unsigned int>& table = tables[filled % ring];
    cpu_sieve_fill(tpg, table.data(), depth);
    origins[filled % ring] = k;
    k += (static_cast<uint64_t>(table[tpg - 1]) + 1) * CLASS_MODULUS;
    filled++;
    sieve_cpu = thread_cpu_seconds() - sieve_start;
  }
  const double sieved = static_cast<double>(filled) * tpg;
  const double supply = sieved / sieve_cpu;

  // Kernel side: the same tables, one launch each, on all workers. The host thread's
  // own CPU time is left out of the workers' time.
  unsigned int *d_ktab, *d_results;
  cudaMalloc(&d_ktab, static_cast<size_t>(tpg) * sizeof(unsigned int));
  cudaMalloc(&d_results, RESULT_BYTES);
  cudaMemset(d_results, 0, RESULT_BYTES);
  tf_kernel_args args;
  args.exponent = exponent;
  args.bit_min = bit_min;
  args.d_results = d_results;
  compute_start_power(exponent, bit_min, &args.low_bits, &args.start_power_exp);
  size_t launched = 0;
  double worker_cpu = 0;
  const double process_start = process_cpu_seconds(), host_start = thread_cpu_seconds();
  while (worker_cpu < budget * workers / 2 || launched < tables.size()) {
    const size_t t = launched % tables.size();
    cudaMemcpy(d_ktab, tables[t].data(), static_cast<size_t>(tpg) * sizeof(unsigned int), cudaMemcpyHostToDevice);
    args.k_origin = origins[t];
    launch_cpu_sieve_kernel(kernel, nullptr, blocks, &args, d_ktab);
    cudaThreadSynchronize();
    launched++;
    worker_cpu = (process_cpu_seconds() - process_start) - (thread_cpu_seconds() - host_start);
  }
  const double per_worker = static_cast<double>(launched) * tpg / worker_cpu;
  const double demand = per_worker * workers;

  printf("sieve: %.1f M candidates per CPU second on one thread (SievePrimes %d, tables of %d)\n", supply / 1e6, depth,
         tpg);
  printf("kernel %s (%s): %.1f M candidates per CPU second of a worker, %d workers: %.1f M/s\n",
         kernel_name_text(kernel), host_arithmetic_description(host_arithmetic_in_use()), per_worker / 1e6, workers,
         demand / 1e6);
  printf("cpu sieve supply %.2fx\n", supply / demand);
  cudaFree(d_ktab);
  cudaFree(d_results);
  cpu_sieve_release();
  return 0;
}
