// What each path costs around its kernel, for -tf 66362159 64 65 on the host device:
// the end-to-end CPU time per tested candidate of whole classes through the real class
// pipelines (sieve, copies, launches, survivor listing, read-back), over the CPU time
// per candidate of the test kernel alone, launched on tables of the same candidates.
// CPU time of the whole process (all workers), so a busy machine shifts both sides
// alike. Prints per path its figures and one line "<path> overhead <ratio>x".
// First, where the CPU has the residue engine, the GPU-sieve path on one worker (a child
// pinned to one CPU) in TSC cycles per tested candidate: the whole path, its parts
// (class starts, SegSieve, the test kernel) and the engine's own cost per call on the
// same candidates, and one line "gpu sieve engine overhead <ratio>x": the whole path's
// cycles per tested candidate over the engine's. Last, the GPU-sieve path's scaling:
// its wall-time rate on all workers over the one-worker child's times the workers.
// Usage: overhead [classes per path, default 6] [repeats of the kernel alone, default 40]
//                 [bit level, default 64: the job is -tf 66362159 <level> <level + 1>]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "bench/support/pinned_child.h"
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
#include "hostcuda/cpu_arch.h"
#include "kernels/host_arithmetic.h"
#include "kernels/kernel_table.h"
#include "kernels/mont52_residue.h"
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

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// cpu_ticks() per second, against the steady clock over 50 ms.
double ticks_per_second() {
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t c0 = cpu_ticks();
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(50)) {
  }
  const uint64_t c1 = cpu_ticks();
  return (c1 - c0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
// CPU-sieve twin (the same arithmetic) on a table of one pass's survivors. Returns the
// path's tested candidates per second of wall time, its CPU time per tested candidate
// and the share of the workers' wall time that the process spent on a CPU.
struct gpu_sieve_rates {
  double rate;
  double cpu_per_candidate;
  double busy;
};
gpu_sieve_rates measure_gpu_sieve(run_records* m, uint64_t k_min, uint64_t k_max, const std::vector<int>& classes,
                                  int repeats) {
  m->settings.sieve_on_gpu = 1;
  const int kernel = chosen_kernel(m);
  const int twin = kernel_info_of(kernel)->twin;
  const uint64_t process_size = static_cast<uint64_t>(m->settings.gpu_sieve_process_size);
  const uint64_t sieve_bits = static_cast<uint64_t>(m->settings.gpu_sieve_size);
  std::vector<unsigned int> bits(sieve_bits / 32);
  cost e2e{0, 0};
  std::vector<unsigned int> survivors;
  double wall_seconds = 0;
  for (int n : classes) {
    const double start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    class_pipeline_gs(m->settings, m->device, m->stage, kernel, n, k_min + n, k_max);
    e2e.cpu_seconds += process_cpu_seconds() - start;
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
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
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  return {e2e.candidates / wall_seconds, e2e.cpu_seconds / e2e.candidates,
          e2e.cpu_seconds / (wall_seconds * prop.multiProcessorCount)};
}

// Tested candidates of a pass: the set bits of the first pass_bits bits of the sieve.
double count_survivors(const run_records* m, uint64_t pass_bits, std::vector<unsigned int>* bits) {
  cudaMemcpy(bits->data(), m->device.d_sieve_bits, pass_bits / 8, cudaMemcpyDeviceToHost);
  double n = 0;
  for (uint64_t w = 0; w < pass_bits / 32; w++) n += __builtin_popcount((*bits)[w]);
  return n;
}

// The bits of the pass from k (the pipeline's rule: whole blocks up to k_max).
uint64_t pass_bits_from(const run_records* m, uint64_t k, uint64_t k_max) {
  const uint64_t process_size = static_cast<uint64_t>(m->settings.gpu_sieve_process_size);
  const uint64_t sieve_bits = static_cast<uint64_t>(m->settings.gpu_sieve_size);
  const uint64_t t = (k_max - k + CLASS_MODULUS) / CLASS_MODULUS;
  return t < sieve_bits ? (t + process_size - 1) / process_size * process_size : sieve_bits;
}

// The GPU-sieve path on the engine, in ticks per tested candidate.
struct engine_path_figures {
  int ok;
  char kernel[48];
  double candidates;
  double rate;               // tested candidates per second of wall time, whole classes
  double cpu_per_candidate;  // process CPU seconds per tested candidate, whole classes
  double path;               // whole classes through class_pipeline_gs()
  double starts;             // the parts, from a second walk over the same passes: class starts,
  double sieve;              // SegSieve,
  double test;               // the test kernel (survivor listing, frame and engine)
  double engine;             // the engine alone, in calls of a block's worth of candidates
};

// The engine's cost per call on q (thread CPU time, best of 5 rounds over all of q).
double engine_seconds_per_candidate(unsigned int exponent, const std::vector<int96>& q) {
  constexpr unsigned int kCall = THREADS_PER_BLOCK;
  std::vector<int96> residues(kCall);
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    const double start = thread_cpu_seconds();
    for (size_t i = 0; i < q.size(); i += kCall) {
      const unsigned int n = static_cast<unsigned int>(std::min<size_t>(kCall, q.size() - i));
      mont52_pow2_mod(exponent, q.data() + i, residues.data(), n);
    }
    best = std::min(best, (thread_cpu_seconds() - start) / q.size());
  }
  return best;
}

// In a child with one worker: the runtime of the calling process must not have started.
engine_path_figures measure_engine_path(run_records* m, uint64_t k_min, uint64_t k_max, const std::vector<int>& classes,
                                        double ticks) {
  engine_path_figures f{};
  set_host_arithmetic(host_arithmetic::engine);
  if (host_arithmetic_in_use() != host_arithmetic::engine) return f;
  m->settings.sieve_on_gpu = 1;
  const int kernel = chosen_kernel(m);
  snprintf(f.kernel, sizeof f.kernel, "%s", kernel_name_text(kernel));
  const uint64_t process_size = static_cast<uint64_t>(m->settings.gpu_sieve_process_size);
  std::vector<unsigned int> bits(static_cast<uint64_t>(m->settings.gpu_sieve_size) / 32);
  {  // warm-up: one class
    class_pipeline_gs(m->settings, m->device, m->stage, kernel, classes[0], k_min + classes[0], k_max);
  }
  double path_seconds = 0, wall_seconds = 0;
  for (int n : classes) {
    const double start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    class_pipeline_gs(m->settings, m->device, m->stage, kernel, n, k_min + n, k_max);
    path_seconds += process_cpu_seconds() - start;
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  }
  // the same passes step by step, as class_pipeline_gs() makes them
  tf_kernel_args args;
  args.exponent = m->stage.exponent;
  args.bit_min = m->stage.bit_min;
  args.d_results = m->device.d_RES;
  compute_start_power(m->stage.exponent, m->stage.bit_min, &args.low_bits, &args.start_power_exp);
  const int share = gs_shared_share(m->device.gpu_sieve_primes, m->settings.gpu_sieve_process_size);
  double starts = 0, sieve = 0, test = 0;
  std::vector<int96> q;  // the first pass's survivors, for the engine alone
  constexpr size_t kEngineCandidates = size_t{1} << 20;
  gpu_sieve_start_exponent(m->device, m->stage.exponent);
  for (int n : classes) {
    for (uint64_t k = k_min + n; k <= k_max; k += CLASS_MODULUS * static_cast<uint64_t>(m->settings.gpu_sieve_size)) {
      double t0 = process_cpu_seconds();
      gpu_sieve_start_class(m->device, m->stage.exponent, k);
      const uint64_t pass_bits = pass_bits_from(m, k, k_max);
      double t1 = process_cpu_seconds();
      gpu_sieve_fill(m->settings, m->device, pass_bits);
      double t2 = process_cpu_seconds();
      args.k_origin = k;
      launch_gpu_sieve_kernel(kernel, static_cast<int>(pass_bits / process_size), static_cast<size_t>(share), &args,
                              reinterpret_cast<unsigned int*>(m->device.d_sieve_bits),
                              static_cast<unsigned int>(process_size));
      cudaThreadSynchronize();
      double t3 = process_cpu_seconds();
      starts += t1 - t0;
      sieve += t2 - t1;
      test += t3 - t2;
      f.candidates += count_survivors(m, pass_bits, &bits);
      for (uint64_t w = 0; w < pass_bits / 32 && q.size() < kEngineCandidates; w++)
        for (unsigned int b = 0; b < 32; b++)
          if ((bits[w] >> b) & 1u) {
            const unsigned __int128 value = 2 * static_cast<unsigned __int128>(k + (w * 32 + b) * CLASS_MODULUS) *
                                                m->stage.exponent +
                                            1;
            q.push_back({static_cast<unsigned int>(value), static_cast<unsigned int>(value >> 32),
                         static_cast<unsigned int>(value >> 64)});
          }
    }
  }
  f.rate = f.candidates / wall_seconds;
  f.cpu_per_candidate = path_seconds / f.candidates;
  const double per = ticks / f.candidates;
  f.path = path_seconds * per;
  f.starts = starts * per;
  f.sieve = sieve * per;
  f.test = test * per;
  f.engine = engine_seconds_per_candidate(m->stage.exponent, q) * ticks;
  f.ok = 1;
  return f;
}

// The shipped settings, a fixed sieve depth, both sieves set up, the job
// -tf 66362159 bit_min bit_min+1 with its first `classes` classes.
bool set_up(run_records* m, int bit_min, int classes, uint64_t* k_min, uint64_t* k_max, std::vector<int>* list) {
  m->settings.verbosity = 0;
  if (read_settings_from(&m->settings, ZORFEL_SOURCE_DIR "/zorfel.ini") != 0) return false;
  m->settings.verbosity = 0;
  m->settings.sieve_primes = 25000;
  m->stage.sieve_primes = 25000;
  m->settings.sieve_primes_adjust = 0;
  m->settings.sieve_on_gpu = 1;
  if (select_device(m->settings, &m->device, 0) != 0 || allocate_buffers(m->settings, &m->device) != 0) return false;
  if (!cpu_sieve_setup() || gpu_sieve_setup(m->settings, m->device) != gpu_sieve_setup_result::ok) return false;
  m->settings.mode = MODE_SELFTEST_SHORT;  // no progress lines or factor reports
  m->stage.exponent = 66362159u;
  m->stage.bit_min = bit_min;
  m->stage.bit_max_assigned = m->stage.bit_max_current = bit_min + 1;
  *k_min = k_for_bit_level(m->stage.exponent, m->stage.bit_min) / CLASS_MODULUS * CLASS_MODULUS;
  *k_max = k_for_bit_level(m->stage.exponent, m->stage.bit_max_current);
  *list = first_classes(m, *k_min, classes);
  return true;
}

// measure_engine_path() in a child pinned to the CPU it starts on, so that its runtime
// has one worker; forked before this process starts its own runtime.
engine_path_figures engine_path_in_child(int classes, int bit_min) {
  engine_path_figures f{};
  bench::in_pinned_child(
      [&] {
        static run_records m;
        uint64_t k_min = 0, k_max = 0;
        std::vector<int> list;
        engine_path_figures g{};
        const double ticks = ticks_per_second();
        if (set_up(&m, bit_min, classes, &k_min, &k_max, &list)) g = measure_engine_path(&m, k_min, k_max, list, ticks);
        return g;
      },
      &f);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int classes = argc > 1 ? atoi(argv[1]) : 6;
  const int repeats = argc > 2 ? atoi(argv[2]) : 40;
  const int bit_min = argc > 3 ? atoi(argv[3]) : 64;
  char folder[] = "/tmp/zorfel-overhead.XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 1;

  engine_path_figures f{};
  if (mont52_engine_available()) {
    f = engine_path_in_child(classes, bit_min);
    if (f.ok) {
      printf("gpu sieve on the engine, one worker, -tf 66362159 %d %d (%s per tested candidate, %.0f tested):\n",
             bit_min, bit_min + 1, cpu_ticks_unit(), f.candidates);
      printf("  whole path %.2f; in parts: class starts %.2f, SegSieve %.2f, %s %.2f; the engine alone %.2f\n", f.path,
             f.starts, f.sieve, f.kernel, f.test, f.engine);
      printf("gpu sieve engine overhead %.2fx\n", f.path / f.engine);
    } else {
      printf("gpu sieve on the engine: the child could not measure\n");
    }
  } else {
    printf("gpu sieve on the engine: skipped, this CPU has no AVX-512 IFMA\n");
  }

  static run_records m;
  uint64_t k_min = 0, k_max = 0;
  std::vector<int> list;
  if (!set_up(&m, bit_min, classes, &k_min, &k_max, &list)) return 1;
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  printf("host device: %d workers; %d classes per path, the kernel alone %d times a table of %d\n",
         prop.multiProcessorCount, classes, repeats, m.device.threads_per_grid);
  measure_cpu_sieve(&m, k_min, k_max, list, repeats);
  const gpu_sieve_rates all = measure_gpu_sieve(&m, k_min, k_max, list, repeats);
  if (f.ok) {
    printf("gpu sieve engine scaling %.0f %%: %.2f M tested candidates per second on %d workers, %.2f M on one\n",
           100.0 * all.rate / (f.rate * prop.multiProcessorCount), all.rate / 1e6, prop.multiProcessorCount,
           f.rate / 1e6);
    // The scaling's two factors: the CPU cost of a candidate (the clock all cores keep,
    // shared caches) and the workers' time off a CPU (waits at the ends of launches, the
    // host thread's steps between them, other processes; polling counts as busy).
    printf(
        "  in factors: one worker's CPU per tested candidate over all workers' %.0f %%, CPU time over wall time "
        "times workers %.0f %%\n",
        100.0 * f.cpu_per_candidate / all.cpu_per_candidate, 100.0 * all.busy);
  }
  rmdir(folder);
  return 0;
}
