// Candidates per second of each candidate-test kernel on the host device, next to GMP's
// mpz_powm on the same candidates: real launches on one worker with the runtime's lanes
// on and off (a child process pinned to one CPU, so its runtime has one worker), one
// thread calling the kernel arithmetic directly (one candidate at a time, and the
// kernel's lane entry group by group), and real launches on all workers (the
// scaling is their rate over the one-worker rate times the workers). q lies near the
// top of each kernel's range, exponent 66362159. Cycles are cpu_ticks()
// (time-stamp-counter cycles on x86-64);
// the direct and GMP figures are the best of 20 chunks, the launch rates of the scaling
// (lanes on) the best of 3 runs. The host runs a residue engine (what HostArithmetic=auto
// picks, or ZORFEL_HOST_ARITHMETIC names, e.g. engine32 for the engine with 32-bit
// multiplies on a CPU with IFMA): its one-worker launch rate comes first, and the one
// "<ratio>x" field of a line is that rate over mpz_powm's ("-" where no engine runs),
// "eng/gpu" the same rate over the GPU arithmetic's. The GPU arithmetic's figures follow
// in their own columns, "gpu/GMP" its one-worker launch rate (lanes on) over mpz_powm's.
// ZORFEL_BENCH_TARGET=avx2|avx512 makes Highway's dispatch pick that instruction set for
// the engine and the GPU arithmetic's lanes alike. The "pinned" column is the mean rate of one
// pinned one-worker process per CPU, all running at once, over the one-worker rate:
// what the machine's all-core clock leaves, next to the runtime's "scale".
// Usage: bench_kernels [candidates per kernel, default 200000] [workers, default all]
//                      [kernel name, default all kernels]
#include <gmp.h>
#include <hwy/targets.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/support/pinned_child.h"
#include "hostcuda/cpu_arch.h"
#include "kernels/barrett_residue.h"
#include "kernels/host_arithmetic.h"
#include "kernels/mont52_residue.h"
#include "kernels/generic_residue.h"
#include "hostcuda/launch_host.h"
#include "kernels/kernel_lanes.h"
#include "kernels/tf_kernels.h"
#include "kernels/tf_kernels_device.h"
#include "core/cuda.h"
#include "core/launch_geometry.h"
#include "core/result_layout.h"
#include "core/sieve_geometry.h"

namespace {

using u128 = unsigned __int128;
constexpr unsigned int kExponent = 66362159u;

struct bench_kernel {
  int id;
  const char* name;
  int bit_max;
};
const bench_kernel kKernels[] = {
    {KERNEL_71BIT_MUL24, "zorfel_71", 71},
    {KERNEL_75BIT_MUL32, "zorfel_75", 75},
    {KERNEL_95BIT_MUL32, "zorfel_95", 95},
    {KERNEL_BARRETT76_MUL32, "zorfel_barrett76", 76},
    {KERNEL_BARRETT77_MUL32, "zorfel_barrett77", 77},
    {KERNEL_BARRETT79_MUL32, "zorfel_barrett79", 79},
    {KERNEL_BARRETT87_MUL32, "zorfel_barrett87", 87},
    {KERNEL_BARRETT88_MUL32, "zorfel_barrett88", 88},
    {KERNEL_BARRETT92_MUL32, "zorfel_barrett92", 92},
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int96 int96_of(u128 v) {
  return {static_cast<unsigned int>(v), static_cast<unsigned int>(v >> 32), static_cast<unsigned int>(v >> 64)};
}

// Candidates q = 2kp + 1 just below 2^bit_max (k may exceed 64 bits here: the arithmetic
// takes q itself).
std::vector<int96> top_candidates(int bit_max, int count) {
  u128 k = ((u128{1} << (bit_max - 1)) - 1) / kExponent;
  std::vector<int96> q(count);
  for (int i = 0; i < count; i++) q[i] = int96_of(u128{2} * (k - static_cast<u128>(i) * 7) * kExponent + 1);
  return q;
}

// Runs the kernel arithmetic over qs[first .. last) and returns the number of factors.
int test_range(int id, const std::vector<int96>& qs, size_t first, size_t last, int bit_min) {
  int low_bits, h;
  compute_start_power(kExponent, bit_min, &low_bits, &h);
  const int192 sp = start_power_int192(h);
  const int144 sp24 = start_power_int144(h);
  const int rs = bit_min - 63;
  int found = 0;
  for (size_t i = first; i < last; i++) {
    const int96 q = qs[i];
    switch (id) {
      case KERNEL_71BIT_MUL24: found += mul71_is_factor(q, kExponent, low_bits, sp24); break;
      case KERNEL_75BIT_MUL32: found += mul75_is_factor(q, kExponent, low_bits, sp); break;
      case KERNEL_95BIT_MUL32: found += mul95_is_factor(q, kExponent, low_bits, sp); break;
      case KERNEL_BARRETT76_MUL32: found += barrett76_is_factor(q, kExponent, low_bits, sp); break;
      case KERNEL_BARRETT77_MUL32: found += barrett77_is_factor(q, kExponent, low_bits, sp); break;
      case KERNEL_BARRETT79_MUL32: found += barrett79_is_factor(q, kExponent, low_bits, sp); break;
      case KERNEL_BARRETT87_MUL32: found += barrett87_is_factor(q, kExponent, low_bits, sp, rs); break;
      case KERNEL_BARRETT88_MUL32: found += barrett88_is_factor(q, kExponent, low_bits, sp, rs); break;
      case KERNEL_BARRETT92_MUL32: found += barrett92_is_factor(q, kExponent, low_bits, sp, rs); break;
    }
  }
  return found;
}

int gmp_range(const std::vector<int96>& qs) {
  mpz_t base, e, m, r;
  mpz_inits(base, e, m, r, nullptr);
  mpz_set_ui(base, 2);
  mpz_set_ui(e, kExponent);
  int found = 0;
  for (const int96& q : qs) {
    const unsigned int w[3] = {q.d0, q.d1, q.d2};
    mpz_import(m, 3, -1, 4, 0, 0, w);
    mpz_powm(r, base, e, m);
    found += mpz_cmp_ui(r, 1) == 0;
  }
  mpz_clears(base, e, m, r, nullptr);
  return found;
}

// The kernel's lane entry called directly, group after group, on this thread (the
// entry reads the offsets from threadIdx.x 0 of the pointer it is given): TSC cycles per
// candidate and candidates per second; 0 when the kernel has no entry.
struct direct_figures {
  double cycles, rate;
};
template <typename K, typename... Rest>
direct_figures lane_entry_direct(void (*kernel)(unsigned int, K, unsigned int*, Rest...), unsigned int exponent, K k,
                                 unsigned int* table, int size, Rest... rest) {
  const hostcuda::lane_entry e = hostcuda::find_lane_entry(reinterpret_cast<hostcuda::erased_kernel>(kernel));
  if (e.entry == nullptr) return {0, 0};
  auto* entry = reinterpret_cast<void (*)(unsigned, unsigned int, K, unsigned int*, Rest...)>(e.entry);
  auto t0 = std::chrono::steady_clock::now();
  const uint64_t c0 = cpu_ticks();
  for (int i = 0; i + static_cast<int>(e.lanes) <= size; i += static_cast<int>(e.lanes))
    entry(e.lanes, exponent, k, table + i, rest...);
  const double s = seconds_since(t0);
  return {double(cpu_ticks() - c0) / size, size / s};
}

// The lane entry of kernel id directly over `size` offsets from k near the top of its
// range (as runtime_rate takes them); the best of 5 rounds.
direct_figures lanes_direct(int id, int bit_max, int size) {
  register_kernel_lane_entries();
  const int bits = std::min(bit_max, 90);
  const uint64_t k_top = static_cast<uint64_t>(((u128{1} << (bits - 1)) - 1) / kExponent);
  std::vector<unsigned int> table(size);
  for (int i = 0; i < size; i++) table[i] = static_cast<unsigned int>(i);
  std::vector<unsigned int> res(RESULT_WORDS, 0);
  int low_bits, h;
  compute_start_power(kExponent, bits - 1, &low_bits, &h);
  const uint64_t k0 = k_top - uint64_t(size) * CLASS_MODULUS;
  const int96 k = k_origin_int96(k0);
  const int192 sp = start_power_int192(h);
  const int rs = bits - 1 - 63;
  unsigned int* t = table.data();
  unsigned int* r = res.data();
  // Witnesses as a stage near 2^90 keeps them (t = 20), so their cost is measured.
  std::vector<unsigned int> region(WITNESS_WORDS, 0);
  const witness_sink ws = witness_sink_for(region.data(), 20, witness_range_end(96));
  direct_figures best{1e30, 0};
  for (int round = 0; round < 5; round++) {
    direct_figures f{0, 0};
    switch (id) {
      case KERNEL_71BIT_MUL24:
        f = lane_entry_direct(zorfel_71, kExponent, k_origin_int72(k0), t, size, low_bits, start_power_int144(h), r,
                              ws);
        break;
      case KERNEL_75BIT_MUL32: f = lane_entry_direct(zorfel_75, kExponent, k, t, size, low_bits, sp, r, ws); break;
      case KERNEL_95BIT_MUL32: f = lane_entry_direct(zorfel_95, kExponent, k, t, size, low_bits, sp, r, ws); break;
      case KERNEL_BARRETT76_MUL32:
        f = lane_entry_direct(zorfel_barrett76, kExponent, k, t, size, low_bits, sp, r, ws);
        break;
      case KERNEL_BARRETT77_MUL32:
        f = lane_entry_direct(zorfel_barrett77, kExponent, k, t, size, low_bits, sp, r, ws);
        break;
      case KERNEL_BARRETT79_MUL32:
        f = lane_entry_direct(zorfel_barrett79, kExponent, k, t, size, low_bits, sp, r, ws);
        break;
      case KERNEL_BARRETT87_MUL32:
        f = lane_entry_direct(zorfel_barrett87, kExponent, k, t, size, low_bits, sp, r, rs, ws);
        break;
      case KERNEL_BARRETT88_MUL32:
        f = lane_entry_direct(zorfel_barrett88, kExponent, k, t, size, low_bits, sp, r, rs, ws);
        break;
      case KERNEL_BARRETT92_MUL32:
        f = lane_entry_direct(zorfel_barrett92, kExponent, k, t, size, low_bits, sp, r, rs, ws);
        break;
    }
    if (f.cycles < best.cycles) best = f;
  }
  return best;
}

// Candidates per second through launches of the real kernel on the host device (all
// workers), k near the top of the range that 64-bit k allow. The launches go round-robin
// to three streams, as the class pipeline's do, so that one launch's tail overlaps the
// next launch's start.
double runtime_rate(int id, int bit_max, int count, double* cycles_per_candidate = nullptr) {
  int bits = std::min(bit_max, 90);
  const uint64_t k_top = static_cast<uint64_t>(((u128{1} << (bits - 1)) - 1) / kExponent);
  const int table_size = 1 << 18;
  std::vector<unsigned int> table(table_size);
  for (int i = 0; i < table_size; i++) table[i] = static_cast<unsigned int>(i);
  unsigned int *d_ktab = nullptr, *d_res = nullptr;
  cudaMalloc(&d_ktab, table_size * 4);
  cudaMalloc(&d_res, RESULT_BYTES);
  cudaMemcpy(d_ktab, table.data(), table_size * 4, cudaMemcpyHostToDevice);
  cudaMemset(d_res, 0, RESULT_BYTES);
  constexpr int kStreams = 3;
  cudaStream_t streams[kStreams];
  for (cudaStream_t& stream : streams) cudaStreamCreate(&stream);
  int low_bits, h;
  compute_start_power(kExponent, bits - 1, &low_bits, &h);
  tf_kernel_args args{kExponent, k_top - uint64_t{table_size} * CLASS_MODULUS, low_bits, h, bits - 1, d_res};
  unsigned int* d_witnesses = nullptr;  // kept as a stage near 2^90 keeps them (t = 20)
  cudaMalloc(&d_witnesses, WITNESS_BYTES);
  cudaMemset(d_witnesses, 0, WITNESS_BYTES);
  args.witnesses = witness_sink_for(d_witnesses, 20, witness_range_end(96));
  const int launches = std::max(1, count * 8 / table_size);
  launch_cpu_sieve_kernel(id, streams[0], table_size / THREADS_PER_BLOCK, &args, d_ktab);  // warm-up
  cudaDeviceSynchronize();
  auto t0 = std::chrono::steady_clock::now();
  const uint64_t c0 = cpu_ticks();
  for (int i = 0; i < launches; i++)
    launch_cpu_sieve_kernel(id, streams[i % kStreams], table_size / THREADS_PER_BLOCK, &args, d_ktab);
  cudaDeviceSynchronize();
  const double s = seconds_since(t0);
  if (cycles_per_candidate != nullptr)
    *cycles_per_candidate = double(cpu_ticks() - c0) / (launches * double(table_size));
  for (cudaStream_t stream : streams) cudaStreamDestroy(stream);
  cudaFree(d_ktab);
  cudaFree(d_res);
  cudaFree(d_witnesses);
  return launches * double(table_size) / s;
}

// The launch rates of the scaling (one worker, all workers, pinned processes) are each
// the best of this many runs, so that a run that another program on the machine
// disturbed, or that met the workers asleep, does not decide the figure.
constexpr int kRateRepeats = 3;

// runtime_rate, best of kRateRepeats runs (and the cycles of that run).
double best_runtime_rate(int id, int bit_max, int count, double* cycles_per_candidate = nullptr) {
  double best = 0;
  for (int r = 0; r < kRateRepeats; r++) {
    double cycles = 0;
    const double rate = runtime_rate(id, bit_max, count, &cycles);
    if (rate > best) {
      best = rate;
      if (cycles_per_candidate != nullptr) *cycles_per_candidate = cycles;
    }
  }
  return best;
}

// Launch rate and cycles per candidate on one worker, lanes on and off: measured in a
// child pinned to one CPU before this process starts its own runtime.
struct one_worker_figures {
  double rate_lanes, cycles_lanes, rate_single, cycles_single, rate_engine, cycles_engine;
};
one_worker_figures one_worker_rates(int id, int bit_max, int count) {
  one_worker_figures f{0, 0, 0, 0, 0, 0};
  bench::in_pinned_child(
      [&] {
        one_worker_figures g{0, 0, 0, 0, 0, 0};
        hostcuda::set_lanes_enabled(true);
        if (host_arithmetic_of_auto() != host_arithmetic::gpu) {
          set_host_arithmetic(host_arithmetic_of_auto());
          g.rate_engine = best_runtime_rate(id, bit_max, count / 4, &g.cycles_engine);
          set_host_arithmetic(host_arithmetic::gpu);
        }
        g.rate_lanes = best_runtime_rate(id, bit_max, count / 4, &g.cycles_lanes);
        hostcuda::set_lanes_enabled(false);
        g.rate_single = runtime_rate(id, bit_max, count / 4, &g.cycles_single);
        return g;
      },
      &f);
  return f;
}

// The machine's own all-core limit: one pinned child per usable CPU, each with a
// runtime of one worker, all started together on the same launches as the one-worker
// figure; their mean rate over the one-worker rate shows what the all-core clock and
// the shared caches leave of it, with no runtime shared between the cores.
double pinned_processes_rate(int id, int bit_max, int count) {
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) != 0) return 0;
  bench::start_gate gate;
  if (!bench::start_gate_make(&gate)) return 0;
  std::vector<bench::pinned_child> children;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
    if (!CPU_ISSET(cpu, &usable)) continue;
    const bench::pinned_child child = bench::pinned_child_start<double>(cpu, &gate, [&] {
      return best_runtime_rate(id, bit_max, count / 4);
    });
    if (child.pid < 0) break;
    children.push_back(child);
  }
  bench::start_gate_open(&gate);
  double sum = 0;
  for (const bench::pinned_child& child : children) {
    double rate = 0;
    if (bench::pinned_child_finish(child, &rate)) sum += rate;
  }
  return children.empty() ? 0 : sum / children.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  // The workers of the all-worker figures (default: every usable hardware thread).
  if (argc > 2) host_device_set_worker_threads(static_cast<unsigned>(std::atoi(argv[2])));
  const char* only = argc > 3 ? argv[3] : nullptr;
  auto chosen = [&](const bench_kernel& k) { return only == nullptr || std::strcmp(only, k.name) == 0; };
  if (const char* target = std::getenv("ZORFEL_BENCH_TARGET")) {
    const int64_t wanted = std::strcmp(target, "avx2") == 0     ? HWY_AVX2
                           : std::strcmp(target, "avx512") == 0 ? HWY_AVX3
                                                                : 0;
    if (wanted == 0 || (hwy::SupportedTargets() & wanted) == 0) {
      std::fprintf(stderr, "ZORFEL_BENCH_TARGET=%s: not avx2 or avx512, or not on this CPU\n", target);
      return 1;
    }
    hwy::SetSupportedTargetsForTest(wanted);
  }
  // Every figure but the engine's is the GPU arithmetic's, whatever the environment names.
  set_host_arithmetic(host_arithmetic::gpu);
  std::printf("exponent %u, %d candidates per kernel near the top of its range\n", kExponent, count);
  std::printf("engine: %s; lanes: Highway %s\n", host_arithmetic_description(host_arithmetic_of_auto()),
              kernel_lane_target_name());
  std::printf("cyc: %s\n", cpu_ticks_unit());
  // One worker first: the children must fork before this process starts a runtime.
  std::vector<one_worker_figures> one(sizeof kKernels / sizeof kKernels[0]);
  std::vector<double> pinned(one.size(), 0);
  for (size_t i = 0; i < one.size(); i++) {
    if (!chosen(kKernels[i])) continue;
    one[i] = one_worker_rates(kKernels[i].id, kKernels[i].bit_max, count);
    pinned[i] = pinned_processes_rate(kKernels[i].id, kKernels[i].bit_max, count);
  }
  std::printf("%-17s %13s %10s %8s %8s | %12s %9s %9s %12s %9s %9s %9s %8s %14s %7s %7s\n", "kernel", "engine cand/s",
              "engine cyc", "vs GMP", "eng/gpu", "gpu cand/s", "gpu cyc", "gpu-nolane", "lanes cand/s", "lanes cyc",
              "direct", "GMP cyc", "gpu/GMP", "allW cand/s", "scale", "pinned");
  for (size_t n = 0; n < one.size(); n++) {
    const bench_kernel& k = kKernels[n];
    if (!chosen(k)) continue;
    const std::vector<int96> qs = top_candidates(k.bit_max, count);
    const int bit_min = k.bit_max - 1;
    // The direct call and GMP alternate in chunks; each keeps its best chunk, so a busy
    // machine disturbs the comparison as little as possible.
    test_range(k.id, qs, 0, std::min<size_t>(qs.size(), 2000), bit_min);  // warm-up
    const size_t chunk = std::max<size_t>(1, qs.size() / 20);
    double cyc = 1e30, gmp_cyc = 1e30, gmp = 0;
    int found = 0, gmp_found = 0;
    for (size_t first = 0; first < qs.size(); first += chunk) {
      const size_t last = std::min(qs.size(), first + chunk);
      const std::vector<int96> part(qs.begin() + first, qs.begin() + last);
      uint64_t c0 = cpu_ticks();
      found += test_range(k.id, part, 0, part.size(), bit_min);
      double c = double(cpu_ticks() - c0) / part.size();
      if (c < cyc) cyc = c;
      auto t0 = std::chrono::steady_clock::now();
      c0 = cpu_ticks();
      gmp_found += gmp_range(part);
      c = double(cpu_ticks() - c0) / part.size();
      const double s = seconds_since(t0);
      if (c < gmp_cyc) gmp_cyc = c, gmp = part.size() / s;
    }
    cudaDeviceProp prop;
    cudaGetDeviceProperties(&prop, 0);
    const unsigned workers = static_cast<unsigned>(prop.multiProcessorCount > 0 ? prop.multiProcessorCount : 1);
    const double all = best_runtime_rate(k.id, k.bit_max, count);
    const one_worker_figures& f = one[n];
    const direct_figures lanes = lanes_direct(k.id, k.bit_max, 1 << 14);
    char engine_ratio[16] = "-", over_gpu[16] = "-";
    if (f.rate_engine > 0) std::snprintf(engine_ratio, sizeof engine_ratio, "%.2fx", f.rate_engine / gmp);
    if (f.rate_engine > 0 && f.rate_lanes > 0)
      std::snprintf(over_gpu, sizeof over_gpu, "%.2f", f.rate_engine / f.rate_lanes);
    std::printf(
        "%-17s %13.0f %10.1f %8s %8s | %12.0f %9.0f %9.0f %12.0f %9.0f %9.0f %9.0f %8.2f %14.0f %6.1f%% %6.1f%%%s\n",
        k.name, f.rate_engine, f.cycles_engine, engine_ratio, over_gpu, f.rate_lanes, f.cycles_lanes, f.cycles_single,
        lanes.rate, lanes.cycles, cyc, gmp_cyc, f.rate_lanes / gmp, all,
        f.rate_lanes > 0 ? 100.0 * all / (workers * f.rate_lanes) : 0.0,
        f.rate_lanes > 0 ? 100.0 * pinned[n] / f.rate_lanes : 0.0,
        found == gmp_found ? "" : "  (factor counts differ!)");
  }
  return 0;
}
