// What each path costs around its kernel, for -tf 66362159 64 65 on the host device:
// the end-to-end CPU time per tested candidate of whole classes through the real class
// pipelines (sieve, copies, launches, survivor listing, read-back), over the CPU time
// per candidate of the test kernel alone, launched on tables of the same candidates.
// CPU time of the whole process (all workers), so a busy machine shifts both sides
// alike. Prints per path its figures and one line "<path> overhead <ratio>x".
// Usage: overhead [classes per path, default 6] [repeats of the kernel alone, default 40]
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "config/settings.h"
#include "core/cuda.h"
#include "config/run_settings.h"
#include "core/device_context.h"
#include "core/launch_geometry.h"
#include "core/run_modes.h"
#include "core/sieve_geometry.h"
#include "driver/kernel_select.h"
#include "driver/krange.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/pipeline_gs.h"
#include "kernels/kernel_table.h"
#include "kernels/tf_kernels.h"
#include "pipeline/class_pipeline.h"
#include "pipeline/stage.h"
#include "sieve/cpu_sieve.h"

namespace {

double process_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The records main() keeps for a run.
struct run_records {
  run_settings settings;
  device_context device;
  stage_record stage;
};

// The automatic kernel choice for the run's stage.
int chosen_kernel(const run_records* m) {
  const bool gpu_sieve_on = gpu_sieve_usable(m->settings.sieve_on_gpu, m->device.gpu_sieve_min_exponent,
                                             m->stage.exponent);
  return choose_kernel(m->device.cc_major, gpu_sieve_on, m->stage.bit_min, m->stage.bit_max_current);
}

struct cost {
  double cpu_seconds;
  double candidates;
  double per_candidate_ns() const { return candidates > 0 ? cpu_seconds / candidates * 1e9 : 0.0; }
};

// The first `classes` classes of the stage that pass the filter.
std::vector<int> first_classes(run_records* m, uint64_t k_min, int classes) {
  std::vector<int> out;
  for (int n = 0; n < CLASS_MODULUS && static_cast<int>(out.size()) < classes; n++)
    if (class_passes_filter(m->stage.exponent, k_min, n)) out.push_back(n);
  return out;
}

// Launches kernel on the device table d_table (tpg candidates from k_origin) `repeats`
// times; the CPU time per tested candidate.
cost kernel_alone(run_records* m, int kernel, uint64_t k_origin, const unsigned int* d_table, int repeats) {
  tf_kernel_args args;
  args.exponent = m->stage.exponent;
  args.bit_min = m->stage.bit_min;
  args.d_results = m->device.d_RES;
  args.k_origin = k_origin;
  compute_start_power(m->stage.exponent, m->stage.bit_min, &args.low_bits, &args.start_power_exp);
  const int blocks = m->device.threads_per_grid / THREADS_PER_BLOCK;
  launch_cpu_sieve_kernel(kernel, m->device.stream[0], blocks, &args, d_table);  // warm-up
  cudaThreadSynchronize();
  const double start = process_cpu_seconds();
  for (int r = 0; r < repeats; r++) launch_cpu_sieve_kernel(kernel, m->device.stream[0], blocks, &args, d_table);
  cudaThreadSynchronize();
  return {process_cpu_seconds() - start, static_cast<double>(repeats) * m->device.threads_per_grid};
}

void print_path(const char* path, const char* kernel_name, const cost& end_to_end, const char* alone_name,
                const cost& alone) {
  printf("%s: %s end to end %.0f candidates, %.2f ns CPU per candidate; %s alone %.2f ns\n", path, kernel_name,
         end_to_end.candidates, end_to_end.per_candidate_ns(), alone_name, alone.per_candidate_ns());
  printf("%s overhead %.2fx\n", path, end_to_end.per_candidate_ns() / alone.per_candidate_ns());
}

// CPU sieve: whole classes through class_pipeline(), then the kernel alone on a table
// the sieve filled for the first of them.
void measure_cpu_sieve(run_records* m, uint64_t k_min, uint64_t k_max, const std::vector<int>& classes, int repeats) {
  m->settings.sieve_on_gpu = 0;
  const int kernel = chosen_kernel(m);
  cost e2e{0, 0};
  for (int n : classes) {
    const double start = process_cpu_seconds();
    if (cpu_sieve_start_class(m->stage.exponent, k_min + n, m->stage.sieve_primes) != sieve_start_result::ok) exit(1);
    const class_result r = class_pipeline(m->settings, m->device, m->stage, kernel, n, k_min + n, k_max);
    e2e.cpu_seconds += process_cpu_seconds() - start;
    e2e.candidates += static_cast<double>(r.stats.work_units) * m->device.threads_per_grid;
  }
  if (cpu_sieve_start_class(m->stage.exponent, k_min + classes[0], m->stage.sieve_primes) != sieve_start_result::ok)
    exit(1);
  cpu_sieve_fill(m->device.threads_per_grid, m->device.h_ktab[0], m->stage.sieve_primes);
  cudaMemcpy(m->device.d_ktab[0], m->device.h_ktab[0], m->device.threads_per_grid * sizeof(unsigned int),
             cudaMemcpyHostToDevice);
  const cost alone = kernel_alone(m, kernel, k_min + classes[0], m->device.d_ktab[0], repeats);
  print_path("cpu sieve", kernel_name_text(kernel), e2e, kernel_name_text(kernel), alone);
}

// GPU sieve: whole classes through class_pipeline_gs(); the candidates it tested are
// counted in a second, unmeasured walk over the same passes. The kernel alone is the
// CPU-sieve twin (the same arithmetic) on a table of one pass's survivors.
void measure_gpu_sieve(run_records* m, uint64_t k_min, uint64_t k_max, const std::vector<int>& classes, int repeats) {
  m->settings.sieve_on_gpu = 1;
  const int kernel = chosen_kernel(m);
  const int twin = kernel_info_of(kernel)->twin;
  const uint64_t process_size = static_cast<uint64_t>(m->settings.gpu_sieve_process_size);
  const uint64_t sieve_bits = static_cast<uint64_t>(m->settings.gpu_sieve_size);
  std::vector<unsigned int> bits(sieve_bits / 32);
  cost e2e{0, 0};
  std::vector<unsigned int> survivors;
  for (int n : classes) {
    const double start = process_cpu_seconds();
    class_pipeline_gs(m->settings, m->device, m->stage, kernel, n, k_min + n, k_max);
    e2e.cpu_seconds += process_cpu_seconds() - start;
    // the same passes again, counting the set bits of the blocks each one launched
    gpu_sieve_start_exponent(m->device, m->stage.exponent);
    for (uint64_t k = k_min + n; k <= k_max; k += CLASS_MODULUS * sieve_bits) {
      gpu_sieve_start_class(m->device, m->stage.exponent, k);
      const uint64_t t = (k_max - k + CLASS_MODULUS) / CLASS_MODULUS;
      const uint64_t pass_bits = t < sieve_bits ? (t + process_size - 1) / process_size * process_size : sieve_bits;
      gpu_sieve_fill(m->settings, m->device, pass_bits);
      cudaMemcpy(bits.data(), m->device.d_sieve_bits, pass_bits / 8, cudaMemcpyDeviceToHost);
      const bool collect = survivors.empty();  // the table of the kernel alone: the first pass's survivors
      for (uint64_t w = 0; w < pass_bits / 32; w++) {
        e2e.candidates += __builtin_popcount(bits[w]);
        for (unsigned int b = 0; collect && b < 32; b++)
          if ((bits[w] >> b) & 1u && survivors.size() < static_cast<size_t>(m->device.threads_per_grid))
            survivors.push_back(static_cast<unsigned int>(w * 32 + b));
      }
    }
  }
  while (survivors.size() < static_cast<size_t>(m->device.threads_per_grid)) survivors.push_back(survivors.back());
  unsigned int* d_table = nullptr;
  cudaMalloc(&d_table, survivors.size() * sizeof(unsigned int));
  cudaMemcpy(d_table, survivors.data(), survivors.size() * sizeof(unsigned int), cudaMemcpyHostToDevice);
  const cost alone = kernel_alone(m, twin, k_min + classes[0], d_table, repeats);
  cudaFree(d_table);
  print_path("gpu sieve", kernel_name_text(kernel), e2e, kernel_name_text(twin), alone);
}

}  // namespace

int main(int argc, char** argv) {
  const int classes = argc > 1 ? atoi(argv[1]) : 6;
  const int repeats = argc > 2 ? atoi(argv[2]) : 40;
  char folder[] = "/tmp/zorfel-overhead.XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 1;
  static run_records m;
  m.settings.verbosity = 0;
  // the shipped settings, then a fixed sieve depth and both sieves set up
  if (read_settings_from(&m.settings, ZORFEL_SOURCE_DIR "/zorfel.ini") != 0) return 1;
  m.settings.verbosity = 0;
  m.settings.sieve_primes = 25000;
  m.stage.sieve_primes = 25000;
  m.settings.sieve_primes_adjust = 0;
  m.settings.sieve_on_gpu = 1;
  if (select_device(m.settings, &m.device, 0) != 0 || allocate_buffers(m.settings, &m.device) != 0) return 1;
  if (!cpu_sieve_setup() || gpu_sieve_setup(m.settings, m.device) != gpu_sieve_setup_result::ok) return 1;
  m.settings.mode = MODE_SELFTEST_SHORT;  // no progress lines or factor reports
  m.stage.exponent = 66362159u;
  m.stage.bit_min = 64;
  m.stage.bit_max_assigned = m.stage.bit_max_current = 65;
  const uint64_t k_min = k_for_bit_level(m.stage.exponent, m.stage.bit_min) / CLASS_MODULUS * CLASS_MODULUS;
  const uint64_t k_max = k_for_bit_level(m.stage.exponent, m.stage.bit_max_current);
  const std::vector<int> list = first_classes(&m, k_min, classes);

  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  printf("host device: %d workers; %d classes per path, the kernel alone %d times a table of %d\n",
         prop.multiProcessorCount, classes, repeats, m.device.threads_per_grid);
  measure_cpu_sieve(&m, k_min, k_max, list, repeats);
  measure_gpu_sieve(&m, k_min, k_max, list, repeats);
  rmdir(folder);
  return 0;
}
