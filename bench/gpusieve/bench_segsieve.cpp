// SegSieve throughput on the current device, in sieve bits per second, for several
// prime counts; also the time of one CalcBitToClear (per pass) for comparison. The
// CPU time per bit (all worker threads, so robust on a shared machine) is the cost a
// fill adds to every candidate on the host device.
// Usage: bench_gpusieve [seconds per figure, default 2]
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gpusieve/gpusieve.h"
#include "config/run_settings.h"
#include "core/device_context.h"
#include "core/timer.h"

namespace {

double process_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
  const int settings[] = {54, 5000, 82486, 200000, 1075000};
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  printf("device: %s\n", prop.name);
  printf("%10s %6s %12s %14s %16s %14s\n", "primes", "rows", "fills", "Mbit/s", "CalcBitToClear ms", "CPU ns/bit");
  for (int setting : settings) {
    run_settings ms;
    device_context device;
    ms.verbosity = 0;
    ms.gpu_sieve_primes = setting;
    ms.gpu_sieve_size = 64 << 20;
    if (gpu_sieve_setup(ms, device) != gpu_sieve_setup_result::ok) return 1;
    const unsigned int exponent = device.gpu_sieve_min_exponent < 66362159u ? 66362159u : 4294967291u;
    gpu_sieve_start_exponent(device, exponent);

    usec_timer t0;
    int classes = 0;
    usec_timer_start(&t0);
    do {
      gpu_sieve_start_class(device, exponent, 1234567ull + 4620ull * classes);
      classes++;
    } while (usec_timer_elapsed(&t0) < 200000);
    const double class_ms = usec_timer_elapsed(&t0) / 1000.0 / classes;

    gpu_sieve_fill(ms, device, ms.gpu_sieve_size);  // warm-up
    int fills = 0;
    const double cpu0 = process_cpu_seconds();
    usec_timer_start(&t0);
    uint64_t usec;
    do {
      gpu_sieve_fill(ms, device, ms.gpu_sieve_size);
      fills++;
      usec = usec_timer_elapsed(&t0);
    } while (usec < seconds * 1e6);
    const double cpu_ns_per_bit = (process_cpu_seconds() - cpu0) * 1e9 /
                                  (static_cast<double>(fills) * ms.gpu_sieve_size);
    const double bits_per_second = static_cast<double>(fills) * ms.gpu_sieve_size / (usec / 1e6);
    printf("%10d %6u %12d %14.1f %16.3f %14.3f\n", device.gpu_sieve_primes, sieve_rows, fills, bits_per_second / 1e6,
           class_ms, cpu_ns_per_bit);
    gpu_sieve_free(device);
  }
  return 0;
}
