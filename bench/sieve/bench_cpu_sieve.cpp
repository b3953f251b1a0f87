// CPU sieve throughput: candidates per second written into tables of
// threads_per_grid-sized entries, for several sieve depths, on exponent 66362159 from
// 2^70 (class 0). Each figure is timed in batches of fills; the mean and the best batch
// are printed (the best is the figure on a quiet machine). Also the time of one class
// initialisation. Usage: bench_cpu_sieve [seconds per figure, default 1]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/krange.h"
#include "core/sieve_geometry.h"
#include "core/timer.h"
#include "sieve/cpu_sieve.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
  const unsigned int exponent = 66362159u;
  const uint64_t k_min = k_for_bit_level(exponent, 70) / CLASS_MODULUS * CLASS_MODULUS;
  const int depths[] = {2000, 25000, 200000};
  const int counts[] = {1048576, 131072};
  usec_timer t0;
  usec_timer_start(&t0);
  if (!cpu_sieve_setup()) return 1;
  printf("cpu_sieve_setup: %.1f ms\n", usec_timer_elapsed(&t0) / 1000.0);
  printf("exponent %u from 2^70, class 0\n", exponent);
  printf("%8s %9s %12s %12s %12s %16s\n", "depth", "table", "Mcand/s", "best Mcand/s", "Mbit/s", "start_class ms");
  for (int depth : depths) {
    for (int count : counts) {
      std::vector<unsigned int> table(count);
      int starts = 0;
      usec_timer_start(&t0);
      do {
        if (cpu_sieve_start_class(exponent, k_min, depth) != sieve_start_result::ok) return 1;
        starts++;
      } while (usec_timer_elapsed(&t0) < 100000);
      const double start_ms = usec_timer_elapsed(&t0) / 1000.0 / starts;

      if (cpu_sieve_start_class(exponent, k_min, depth) != sieve_start_result::ok) return 1;
      cpu_sieve_fill(count, table.data(), depth);  // warm-up
      const int batch = count >= 1048576 ? 1 : 8;
      uint64_t candidates = 0, bits = 0, total_usec = 0;
      double best = 0.0;
      while (total_usec < seconds * 1e6) {
        usec_timer batch_timer;
        usec_timer_start(&batch_timer);
        for (int f = 0; f < batch; f++) {
          cpu_sieve_fill(count, table.data(), depth);
          bits += table[count - 1] + 1;
        }
        const uint64_t usec = usec_timer_elapsed(&batch_timer);
        candidates += static_cast<uint64_t>(count) * batch;
        total_usec += usec;
        const double rate = static_cast<double>(count) * batch / (usec > 0 ? usec : 1);
        if (rate > best) best = rate;
      }
      printf("%8d %9d %12.1f %12.1f %12.1f %16.3f\n", depth, count, candidates / static_cast<double>(total_usec), best,
             bits / static_cast<double>(total_usec), start_ms);
    }
  }
  cpu_sieve_release();
  return 0;
}
